#pragma once
// What the incident log says about commits: an incident is one blocked commit attempt
// (its violations are the detail), a streak of them ends at the next clean commit, and a
// block whose violation the project later took into its baseline or suppressed is
// counted as undone, so a rule's false-block rate shows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/stats/record.hpp"

namespace kestrane::stats {

struct TrendPoint {
  std::string day;  // YYYY-MM-DD of the attempts' "ts"
  std::uint64_t blockedCommits = 0, violations = 0;
};

struct RuleUndone {
  std::string ruleId;
  std::uint64_t blocked = 0;     // violations of the rule that blocked a commit
  std::uint64_t absorbed = 0;    // ... whose line the project's baseline holds now
  std::uint64_t suppressed = 0;  // ... that a suppression of the project covers now
};

struct CommitSummary {
  std::uint64_t blockedCommits = 0;
  std::uint64_t violations = 0;
  std::uint64_t cleanAfterBlock = 0;  // commits that passed after blocked attempts
  std::uint64_t retries = 0;          // the blocked attempts those commits ended
  std::vector<TrendPoint> trend;      // by day, oldest first
  std::vector<RuleUndone> undone;     // rules with an undone block, most undone first
};

// What a project's gate files say now; null when they cannot be read.
struct ProjectLedger {
  std::vector<std::string> baselineHashes;  // sorted
  std::vector<std::string> suppressions;    // "ruleId\nfile\nhash", sorted
};
using LedgerLookup = std::function<const ProjectLedger*(const std::string& project_path)>;

// Lines before `since` (byte order of "ts") are left out, as the dashboard does.
CommitSummary summarise_commits(const std::vector<Row>& rows, const std::optional<std::string>& since,
                                const LedgerLookup& ledger = {});

// Reads <projectPath>/.kestrane/{baseline,suppressions}.json once per project.
LedgerLookup project_ledgers();

}  // namespace kestrane::stats
