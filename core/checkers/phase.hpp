#pragma once
// The checker phase over any registry, so that the pool can be exercised with fake
// rows. runCheckers (runner.hpp) is this over the real registry plus the health update.
#include <optional>
#include <string>
#include <vector>

#include "core/candidate_mode.hpp"
#include "core/checkers/shared.hpp"

namespace kestrane::checkers {

// All seven checkers, in the order of results and notes.
const std::vector<CheckerEntry>& registry();

struct PhaseResult {
  std::vector<Violation> violations;    // engine "checker:<name>", registry order
  std::vector<CheckerStatus> statuses;  // one per applicable checker, registry order
};

// Detects on the calling thread, runs the runnable checkers on
// min(max(checkerConcurrency, 1), runnable) workers (the calling thread when that is
// one), merges in registry order. Notes are appended to `notes`.
PhaseResult run_phase(const std::vector<CheckerEntry>& entries, const Config& config, CandidateMode mode,
                      const std::vector<std::string>& files, std::vector<std::string>& notes);

// The checkers whose run has started and not ended, in registry order (for the
// progress line of a long run).
std::vector<std::string> running_checkers();

// The time-budget note for a phase of `seconds`, when it exceeded 30 s.
std::optional<std::string> budget_note(double seconds);

}  // namespace kestrane::checkers
