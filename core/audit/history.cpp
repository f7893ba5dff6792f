#include "core/audit/history.hpp"

#include <charconv>

#include "core/git/run.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {

std::vector<HistoryCommit> parse_history(std::string_view log) {
  // `git log -z --name-status`: each commit is its header, then "<status>" and its path
  // (two paths for renames and copies), every field ended by NUL. A path is taken by
  // position, so a name that starts like a header is still a name.
  const std::vector<std::string> fields = git::split_nul(log);
  std::vector<HistoryCommit> commits;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    while (field.starts_with('\n')) field.remove_prefix(1);
    if (field.starts_with('\x01')) {
      // "\x01<hash>\x01<committer time>\x01<author>"
      HistoryCommit commit;
      const std::size_t second = field.find('\x01', 1);
      const std::size_t third = second == std::string_view::npos ? second : field.find('\x01', second + 1);
      if (third != std::string_view::npos) {
        const std::string_view time = field.substr(second + 1, third - second - 1);
        std::from_chars(time.data(), time.data() + time.size(), commit.time);
        commit.author = std::string(field.substr(third + 1));
      }
      commits.push_back(std::move(commit));
      continue;
    }
    if (field.empty()) continue;
    const bool two_paths = field.starts_with('R') || field.starts_with('C');
    const std::size_t paths = two_paths ? 2 : 1;
    if (i + paths >= fields.size()) break;
    if (commits.empty()) {
      i += paths;
      continue;
    }
    HistoryCommit& commit = commits.back();
    if (two_paths) commit.touched.push_back(fields[++i]);
    const std::string& path = fields[++i];
    commit.files.push_back(path);
    commit.touched.push_back(path);
  }
  return commits;
}

std::expected<std::vector<HistoryCommit>, std::string> read_history(const std::string& root, std::uint32_t window) {
  const auto log =
      git::run(root, {"log", "-z", since_days_ago(window), "--name-status", "--format=%x01%H%x01%ct%x01%an"});
  if (log.ok()) return parse_history(util::lossy_utf8(log.out));
  // A branch without commits has no history to read; anything else is a failure.
  if (log.started && !git::run(root, {"rev-parse", "-q", "--verify", "HEAD"}).ok() &&
      git::run(root, {"rev-parse", "--git-dir"}).ok())
    return std::vector<HistoryCommit>{};
  std::string why(util::trim(util::lossy_utf8(log.err)));
  if (auto nl = why.find('\n'); nl != std::string::npos) why.erase(nl);
  if (!log.started) why = "git could not be started (" + log.startError + ")";
  else if (why.empty()) why = log.status_text();
  return std::unexpected("git log failed: " + why);
}

ChurnMap churn_of(const std::vector<HistoryCommit>& history, std::int64_t since) {
  ChurnMap map;
  for (const auto& commit : history)
    if (commit.time >= since)
      for (const auto& file : commit.files)
        if (!util::trim(file).empty()) ++map[file];
  return map;
}

}  // namespace kestrane::audit
