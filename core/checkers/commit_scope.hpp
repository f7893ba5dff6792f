#pragma once
// What a commit's checker phase costs and covers: checkers whose recent commit runs took
// longer than the budget are left to CI, and findings in files the change does not touch
// are counted instead of blocking.
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/rules/violation.hpp"
#include "core/util/json.hpp"

namespace kestrane::checkers {

// Each configured checker's duration in its last recorded commit run (checker-health.json);
// a checker with no record, or a file that cannot be read, gives no entry.
std::map<std::string, double> recent_durations(const std::string& root, const std::string& configDir);

// The checkers among `configured` whose recent duration exceeded `budgetSeconds`, by name.
std::map<std::string, double> over_budget(const std::vector<std::string>& configured,
                                          const std::map<std::string, double>& recent, double budgetSeconds);

// "deferred to CI: tsc (14.2 s), jscpd (8.0 s) — over the 3 s commit budget; `kestrane
// --diff <base>` runs every checker"
std::string deferred_note(const std::map<std::string, double>& deferred, double budgetSeconds);

// "took longer than the 3 s commit budget, so later commits defer them to CI: tsc
// (14.2 s) — `kestrane --diff <base>` runs every checker"
std::string next_deferred_note(const std::map<std::string, double>& slow, double budgetSeconds);

// How long one of a commit's tool processes may run: three times the budget (at least
// 2 s; infinite for no budget). A run stopped there is deferred from the next commit on.
double commit_time_limit(double budgetSeconds);

// The checker tables of a commit: each `timeoutSeconds` lowered to `limitSeconds` where it
// allows more (a table that is not an object becomes one). Returns the names lowered.
std::set<std::string> cap_time_limits(std::map<std::string, std::shared_ptr<const nlohmann::json>>& checkers,
                                      double limitSeconds);

// "tsc: stopped at 9 s (3 × the 3 s commit budget) — not checked in this commit"
std::string stopped_note(const std::string& name, double limitSeconds, double budgetSeconds);

// Removes the findings tied to a file outside `touched` and returns how many went.
// Findings that name no file stay: they are about the whole project.
std::size_t keep_touched(std::vector<Violation>& violations, const std::set<std::string>& touched);

// "<n> checker finding(s) in files this change does not touch — advisory, not blocking"
std::string untouched_note(std::size_t count);

// Seconds as the notes show them: one decimal below 100 s, whole seconds above.
std::string seconds_text(double seconds);

}  // namespace kestrane::checkers
