#pragma once
// "Knowledge concentration": modules whose recent commits come mostly from one author.
#include "core/audit/inputs.hpp"
#include "core/audit/report.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

// Always a section; no lines when no module has commits in the window.
AuditSection knowledge_section(const Config& config, const AuditInputs& inputs);

}  // namespace kestrane::audit
