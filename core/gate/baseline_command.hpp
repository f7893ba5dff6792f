#pragma once
// `baseline`: snapshot, re-snapshot (--update) or prune (--prune) baseline.json.
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/ledger/ratchet.hpp"
#include "core/rules/violation.hpp"

namespace kestrane {

// What a full commit-tier scan would block before baseline subtraction. The scan's notes
// and the malformed-suppressions warning are appended to `warnings`.
std::vector<Violation> current_violations(const Config& config, std::vector<std::string>& warnings);

// The counted ratchet over `violations` with the renames since the baseline was last
// committed (and the staged ones) followed, as the audit and the baseline command see it.
ledger::RatchetOutcome count_against_baseline(const Config& config, const ledger::BaselineEntries& entries,
                                              const std::vector<Violation>& violations);

enum class BaselineAction { Write, Update, Prune };

struct BaselineOutcome {
  std::vector<std::string> warnings;   // the scan's warnings, in order
  std::string summary;                 // what was written, for standard output
  std::optional<std::string> refusal;  // why nothing was done (a usage refusal)
  std::optional<std::string> error;    // a failed write, after the warnings of the scan
};

BaselineOutcome run_baseline_command(const Config& config, BaselineAction action);

}  // namespace kestrane
