/*
 * Reads each checker's last commit duration from the health file and picks the ones over the
 * budget to defer. It derives a per-process time limit from the budget, lowers checker timeouts to
 * that limit, and drops findings outside the touched files. It also formats the notes that report
 * each step. The functions share no state: the caller passes durations, budgets and limits from
 * one to the next.
 */
#include "core/checkers/commit_scope.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/checkers/health.hpp"
#include "core/checkers/shared.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane::checkers {

std::map<std::string, double> recent_durations(const std::string& root, const std::string& configDir) {
  std::map<std::string, double> found;
  // Read only: a link planted here leads nowhere that matters for a read, but the
  // answer would be the repository's word, so a confined path is still asked for.
  auto path = util::confine(root, util::join(configDir, "cache") / kHealthFileName);
  if (!path) return found;
  auto text = util::read_text_file(path->physical);
  if (!text) return found;
  auto file = parse_health_file(*text);
  if (!file) return found;
  // Durations that are missing or not finite are dropped, so a damaged record never defers a
  // checker.
  for (const auto& [name, entry] : file->checkers)
    if (entry.lastDurationSeconds && std::isfinite(*entry.lastDurationSeconds))
      found.emplace(name, *entry.lastDurationSeconds);
  return found;
}

std::map<std::string, double> over_budget(const std::vector<std::string>& configured,
                                          const std::map<std::string, double>& recent, double budgetSeconds) {
  std::map<std::string, double> deferred;
  // The comparison is strict: a checker that took exactly the budget still runs at commit.
  for (const auto& name : configured)
    if (auto it = recent.find(name); it != recent.end() && it->second > budgetSeconds)
      deferred.emplace(name, it->second);
  return deferred;
}

std::string seconds_text(double seconds) {
  char text[32];
  // With one decimal, 99.96 would print as 100.0, so from 99.95 on it prints whole seconds: 100.
  if (seconds >= 99.95) std::snprintf(text, sizeof text, "%.0f", seconds);
  else std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

namespace {

// "tsc (14.2 s), jscpd (8.0 s)"
std::string timed_names(const std::map<std::string, double>& checkers) {
  std::string text;
  for (const auto& [name, seconds] : checkers) {
    if (!text.empty()) text += ", ";
    text += name + " (" + seconds_text(seconds) + " s)";
  }
  return text;
}

// The budget as written: "3", "2.5".
std::string budget_text(double budgetSeconds) {
  char budget[32];
  std::snprintf(budget, sizeof budget, "%g", budgetSeconds);
  return budget;
}

}  // namespace

std::string deferred_note(const std::map<std::string, double>& deferred, double budgetSeconds) {
  return "deferred to CI: " + timed_names(deferred) + " — over the " + budget_text(budgetSeconds) +
         " s commit budget; `kestrane --diff <base>` runs every checker";
}

std::string next_deferred_note(const std::map<std::string, double>& slow, double budgetSeconds) {
  return "took longer than the " + budget_text(budgetSeconds) +
         " s commit budget, so later commits defer them to CI: " + timed_names(slow) +
         " — `kestrane --diff <base>` runs every checker";
}

double commit_time_limit(double budgetSeconds) {
  // An infinite budget gives an infinite limit, which cap_time_limits treats as no cap. A budget
  // of 3 gives 9 s, and 0.5 gives the 2 s floor.
  if (!std::isfinite(budgetSeconds)) return budgetSeconds;
  return std::max(3 * budgetSeconds, 2.0);
}

std::set<std::string> cap_time_limits(std::map<std::string, std::shared_ptr<const nlohmann::json>>& checkers,
                                      double limitSeconds) {
  std::set<std::string> capped;
  if (!std::isfinite(limitSeconds)) return capped;
  for (auto& [name, table] : checkers) {
    // The table is copied and the copy replaces the pointer, so other holders of the original keep
    // their timeout.
    util::Json own = table && table->is_object() ? *table : util::Json::object();
    const double allowed = std::chrono::duration<double>(tool_limits(own).time).count();
    // A table already at or below the limit keeps its own value.
    if (allowed <= limitSeconds) continue;
    own["timeoutSeconds"] = limitSeconds;
    table = std::make_shared<const nlohmann::json>(std::move(own));
    capped.insert(name);
  }
  return capped;
}

std::string stopped_note(const std::string& name, double limitSeconds, double budgetSeconds) {
  return name + ": stopped at " + budget_text(limitSeconds) + " s (" +
         (limitSeconds > 2.0 ? "3 × " : "at least 2 s for ") + "the " + budget_text(budgetSeconds) +
         " s commit budget) — not checked in this commit";
}

std::size_t keep_touched(std::vector<Violation>& violations, const std::set<std::string>& touched) {
  // The count is the number of findings removed, not of distinct files.
  return std::erase_if(violations, [&](const Violation& v) { return !v.file.empty() && !touched.contains(v.file); });
}

std::string untouched_note(std::size_t count) {
  return std::to_string(count) + " checker finding(s) in files this change does not touch — advisory, not blocking";
}

}  // namespace kestrane::checkers
