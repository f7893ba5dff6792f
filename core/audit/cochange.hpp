#pragma once
// "Co-change coupling": files in different modules that keep changing in the same commits.
#include "core/audit/inputs.hpp"
#include "core/audit/report.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

// The notice is "co-change skipped (no git history)".
SectionOrNotice cochange_section(const Config& config, const AuditInputs& inputs);

// The section from the window's commits (exposed for tests).
SectionOrNotice cochange_from_history(const std::vector<HistoryCommit>& history, const std::vector<std::string>& roots);

}  // namespace kestrane::audit
