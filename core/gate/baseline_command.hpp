#pragma once
// `baseline`: snapshot, re-snapshot (--update) or prune (--prune) baseline.json.
#include <expected>
#include <ostream>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/rules/violation.hpp"

namespace kestrane {

// What a full commit-tier scan would block before baseline subtraction. Notes and the
// malformed-suppressions warning go to `err`.
std::vector<Violation> current_violations(const Config& config, std::ostream& err);

enum class BaselineAction { Write, Update, Prune };

// An exit status, or an error message (a failed write).
std::expected<int, std::string> run_baseline_command(const Config& config, BaselineAction action, std::ostream& out,
                                                     std::ostream& err);

}  // namespace kestrane
