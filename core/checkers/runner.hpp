#pragma once
// The checker phase of a commit-tier run: detect, run on a bounded worker pool, merge
// in registry order, update checker health in staged runs.
#include <string>
#include <vector>

#include "core/candidate_mode.hpp"
#include "core/config.hpp"
#include "core/rules/violation.hpp"

namespace kestrane::checkers {

// Returns the checkers' violations (engine "checker:<name>") and appends notes.
std::vector<Violation> runCheckers(const Config& config, CandidateMode mode, const std::vector<std::string>& files,
                                   std::vector<std::string>& notes);

}  // namespace kestrane::checkers
