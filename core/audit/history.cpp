#include "core/audit/history.hpp"

#include <charconv>

#include "core/util/text.hpp"

namespace kestrane::audit {

std::vector<HistoryCommit> parse_history(std::string_view log) {
  std::vector<HistoryCommit> commits;
  for (auto line : util::split_lines(log)) {
    if (line.starts_with('\x01')) {
      // "\x01<hash>\x01<committer time>\x01<author>"
      HistoryCommit commit;
      const std::size_t second = line.find('\x01', 1);
      const std::size_t third = second == std::string_view::npos ? second : line.find('\x01', second + 1);
      if (third != std::string_view::npos) {
        const std::string_view time = line.substr(second + 1, third - second - 1);
        std::from_chars(time.data(), time.data() + time.size(), commit.time);
        commit.author = std::string(line.substr(third + 1));
      }
      commits.push_back(std::move(commit));
      continue;
    }
    if (commits.empty() || util::trim(line).empty()) continue;
    // "<status>\t<path>", or "<R|C><score>\t<old>\t<new>" for renames and copies.
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view rest = line.substr(tab + 1);
    HistoryCommit& commit = commits.back();
    if (line.starts_with('R') || line.starts_with('C')) {
      const std::size_t split = rest.find('\t');
      if (split != std::string_view::npos) {
        commit.touched.emplace_back(rest.substr(0, split));
        rest = rest.substr(split + 1);
      }
    }
    commit.files.emplace_back(rest);
    commit.touched.emplace_back(rest);
  }
  return commits;
}

std::vector<HistoryCommit> read_history(const std::string& root, std::uint32_t window) {
  return parse_history(run_git(root, {"log", since_days_ago(window), "--name-status", "--format=%x01%H%x01%ct%x01%an"}));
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
