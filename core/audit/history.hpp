#pragma once
// One read of the window's history serves churn, co-change coupling and the authors of
// every module, instead of one git log per module.
#include <climits>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/audit/git.hpp"

namespace kestrane::audit {

struct HistoryCommit {
  std::int64_t time = 0;  // committer date, seconds since the epoch
  std::string author;
  std::vector<std::string> files;    // as `--name-only` lists them (a rename under its new name)
  std::vector<std::string> touched;  // every path the commit changed, both sides of a rename
};

// `git log --since=<W> days ago --name-status` over the window, newest first; empty for a
// repository without commits. When git fails otherwise, the error names the command and
// what git said ("git log failed: ..."): a broken history is not an empty one.
std::expected<std::vector<HistoryCommit>, std::string> read_history(const std::string& root, std::uint32_t window);

// The reader of that log (format "%x01%H%x01%ct%x01%an"); exposed for tests.
std::vector<HistoryCommit> parse_history(std::string_view log);

// Commits per path, counted as `git log --name-only` would list them; only commits made
// at or after `since` (seconds since the epoch) count.
ChurnMap churn_of(const std::vector<HistoryCommit>& history, std::int64_t since = INT64_MIN);

}  // namespace kestrane::audit
