#pragma once
// "Exemptions & checker health": suppressions in force (and stale ones), astDisable
// exemptions, and checkers that have switched themselves off.
#include "core/audit/report.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

AuditSection exemptions_section(const Config& config);

}  // namespace kestrane::audit
