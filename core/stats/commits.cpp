/*
 * Summarises the incident log as commit counts. Every violation row counts; rows sharing an
 * attempt key count as one blocked commit; and a clean row ends the blocked streak of its project
 * and author. Violations are also tallied per day and per rule. With a ledger lookup, each rule's
 * blocks are checked against the project's current baseline and suppressions. project_ledgers
 * supplies such a lookup, reading each project's files once.
 */
#include "core/stats/commits.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "core/ledger/baseline.hpp"
#include "core/ledger/suppressions.hpp"
#include "core/util/paths.hpp"

namespace kestrane::stats {
namespace {

// Lines of one attempt share "attempt"; older lines share their run's "ts" and project.
std::string attempt_key(const Row& row) {
  // Rows without an attempt fall back to time stamp plus project, so each distinct time stamp of a
  // project reads as one attempt; the "a|" and "t|" prefixes keep the two kinds of key apart.
  if (row.attempt && !row.attempt->empty()) return "a|" + *row.attempt;
  return "t|" + row.ts.value_or("") + "|" + row.projectPath.value_or(row.project.value_or(""));
}

// Streaks are kept per project and author, so a clean commit by one author does not end another
// author's streak.
std::string streak_key(const Row& row) {
  return row.projectPath.value_or(row.project.value_or("")) + "\n" + row.author.value_or("");
}

// sorted must be in ascending order, as binary_search requires.
bool holds(const std::vector<std::string>& sorted, const std::string& value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

}  // namespace

CommitSummary summarise_commits(const std::vector<Row>& rows, const std::optional<std::string>& since,
                                const LedgerLookup& ledger) {
  CommitSummary summary;
  std::set<std::string> attempts;
  std::map<std::string, std::uint64_t> streaks;  // blocked attempts since the last clean commit
  std::map<std::string, TrendPoint> trend;
  std::map<std::string, RuleUndone> undone;
  for (const auto& row : rows) {
    const bool has_ts = row.ts && !row.ts->empty();
    // With since set, rows without a time stamp are dropped, clean rows included.
    if (since && (!has_ts || *row.ts < *since)) continue;
    if (row.kind) {
      if (*row.kind != "clean") continue;  // a kind of line this version does not know
      auto streak = streaks.find(streak_key(row));
      // Example: two blocked attempts by one author and then a clean commit add 1 to
      // cleanAfterBlock and 2 to retries; a second clean commit adds nothing, because the streak
      // is back at 0.
      if (streak != streaks.end() && streak->second > 0) {
        ++summary.cleanAfterBlock;
        summary.retries += streak->second;
        streak->second = 0;
      }
      continue;
    }
    ++summary.violations;
    const std::string day = has_ts ? row.ts->substr(0, 10) : "unknown";
    TrendPoint& point = trend[day];
    point.day = day;
    ++point.violations;
    // Only the first violation row of an attempt counts the blocked commit and lengthens the
    // streak; later rows of the same attempt add only to the violation counts.
    if (attempts.insert(attempt_key(row)).second) {
      ++summary.blockedCommits;
      ++point.blockedCommits;
      ++streaks[streak_key(row)];
    }
    const ProjectLedger* now = ledger && row.projectPath ? ledger(*row.projectPath) : nullptr;
    const std::string rule = row.ruleId.value_or("unknown");
    RuleUndone& counts = undone[rule];
    counts.ruleId = rule;
    ++counts.blocked;
    if (now == nullptr) continue;
    // A violation counts as absorbed or as suppressed, never both, and only when the project's
    // ledger was read; blocked counts it every time, so absorbed plus suppressed never exceeds
    // blocked.
    if (row.lineHash && holds(now->baselineHashes, *row.lineHash)) ++counts.absorbed;
    else if (row.textHash && holds(now->suppressions, rule + "\n" + row.file.value_or("") + "\n" + *row.textHash))
      ++counts.suppressed;
  }
  // The map orders days as bytes, so YYYY-MM-DD days come oldest first and "unknown" sorts after
  // all of them.
  for (auto& [day, point] : trend) summary.trend.push_back(std::move(point));
  for (auto& [rule, counts] : undone)
    if (counts.absorbed + counts.suppressed > 0) summary.undone.push_back(std::move(counts));
  // A stable sort, so rules with equal undone counts keep the map's rule-id order.
  std::stable_sort(summary.undone.begin(), summary.undone.end(), [](const RuleUndone& a, const RuleUndone& b) {
    return a.absorbed + a.suppressed > b.absorbed + b.suppressed;
  });
  return summary;
}

LedgerLookup project_ledgers() {
  // The cache is shared by every copy of the returned function. A project whose baseline is
  // malformed or whose suppressions report a problem is cached as null, so its files are not read
  // again and its blocks never count as undone.
  auto cache = std::make_shared<std::map<std::string, std::unique_ptr<ProjectLedger>>>();
  return [cache](const std::string& project_path) -> const ProjectLedger* {
    auto found = cache->find(project_path);
    if (found != cache->end()) return found->second.get();
    std::unique_ptr<ProjectLedger> read;
    const auto dir = util::join(project_path, ".kestrane");
    const ledger::Baseline baseline = ledger::load_baseline(util::join(dir, "baseline.json").string());
    const ledger::Suppressions suppressions = ledger::load_suppressions(util::join(dir, "suppressions.json").string());
    if (baseline.status != ledger::BaselineStatus::Malformed && !suppressions.problem) {
      read = std::make_unique<ProjectLedger>();
      for (const auto& [hash, entry] : baseline.entries) read->baselineHashes.push_back(hash);
      for (const auto& entry : suppressions.entries)
        read->suppressions.push_back(entry.id + "\n" + entry.file + "\n" + entry.lineHash);
      // Sorted because summarise_commits looks these keys up by binary search.
      std::sort(read->suppressions.begin(), read->suppressions.end());
    }
    return cache->emplace(project_path, std::move(read)).first->second.get();
  };
}

}  // namespace kestrane::stats
