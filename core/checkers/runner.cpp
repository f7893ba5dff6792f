#include "core/checkers/runner.hpp"

#include <set>

#include "core/checkers/commit_scope.hpp"
#include "core/checkers/health.hpp"
#include "core/checkers/phase.hpp"

namespace kestrane::checkers {

std::vector<Violation> runCheckers(const Config& config, CandidateMode mode, const std::vector<std::string>& files,
                                   std::vector<std::string>& notes) {
  const bool commit = mode == CandidateMode::Staged;
  const bool change = commit || mode == CandidateMode::Range;
  std::vector<CheckerEntry> entries = registry();
  const double budget = config.checkerBudgetSeconds;
  if (commit) {
    // A commit does not wait for a checker that recently took longer than the budget;
    // a range run (CI) runs every checker.
    std::vector<std::string> configured;
    for (const auto& entry : entries)
      if (config.checkers.contains(entry.name)) configured.push_back(entry.name);
    auto deferred = over_budget(configured, recent_durations(config.root, config.configDir), budget);
    if (!deferred.empty()) {
      notes.push_back(deferred_note(deferred, budget));
      std::erase_if(entries, [&](const CheckerEntry& entry) { return deferred.contains(entry.name); });
    }
  }
  // A commit's tools stop at a few times the budget, not at their own limit: a checker
  // that slow is left to CI from the next commit on, and this one need not wait for it.
  Config capped = config;
  const double limit = commit_time_limit(budget);
  const std::set<std::string> lowered = commit ? cap_time_limits(capped.checkers, limit) : std::set<std::string>();
  const std::size_t first_note = notes.size();
  PhaseResult phase = run_phase(entries, commit ? capped : config, mode, files, notes);
  for (auto& status : phase.statuses) {
    if (!lowered.contains(status.name) || !status.infraFailed || !status.error ||
        status.error->find("timed out after") == std::string::npos)
      continue;
    // Stopped at the commit's limit: not a failing tool, a slow one (its duration, over
    // the budget, defers it from now on).
    const std::string prefix = status.name + ": ";
    bool said = false;
    for (std::size_t i = first_note; i < notes.size();) {
      if (!notes[i].starts_with(prefix) || notes[i].find("timed out after") == std::string::npos) {
        ++i;
      } else if (said) {
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        notes[i++] = stopped_note(status.name, limit, budget);
        said = true;
      }
    }
    status.infraFailed = false;
    status.error.reset();
  }
  if (change) {
    // The change's own files block; what the tools find elsewhere is the project's
    // state, counted in one line.
    const std::set<std::string> touched(files.begin(), files.end());
    if (std::size_t elsewhere = keep_touched(phase.violations, touched); elsewhere > 0)
      notes.push_back(untouched_note(elsewhere));
  }
  // Commit runs count towards health; a range run records its checkers' durations only;
  // file-mode and full scans leave it alone.
  if (commit) {
    // This run's slow checkers: said now, so that the first commit after a change of
    // tools already names what the next ones leave to CI.
    std::map<std::string, double> slow;
    for (const auto& status : phase.statuses)
      if (status.durationSeconds && *status.durationSeconds > budget)
        slow.emplace(status.name, *status.durationSeconds);
    if (!slow.empty()) notes.push_back(next_deferred_note(slow, budget));
    for (auto& message : update_health(config.root, config.configDir, phase.statuses))
      notes.push_back(std::move(message));
  } else if (mode == CandidateMode::Range) {
    (void)update_health(config.root, config.configDir, phase.statuses, health_timestamp(), HealthUpdate::DurationsOnly);
  }
  return std::move(phase.violations);
}

}  // namespace kestrane::checkers
