#include "core/audit/git.hpp"

#include "core/util/process.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {

std::string run_git(const std::string& root, const std::vector<std::string>& args) {
  // Paths with non-ASCII characters come out as they are, not C-quoted, so that they
  // match the candidate paths they name.
  std::vector<std::string> argv{"git", "-c", "core.quotePath=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  util::ProcessOptions options;
  options.cwd = root;
  // Module names and paths come from the repository; a directory called ":(glob)x" or
  // "src/*" must not turn into pathspec magic.
  options.environment = util::environment_with({"GIT_LITERAL_PATHSPECS=1"});
  auto result = util::run_process(argv, options);
  if (!result.ok()) return "";
  return util::lossy_utf8(result.out);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

std::string since_days_ago(std::uint32_t days) { return "--since=" + std::to_string(days) + " days ago"; }

ChurnMap churn(const std::string& root, std::uint32_t days) {
  ChurnMap map;
  const std::string out = run_git(root, {"log", since_days_ago(days), "--name-only", "--format="});
  for (auto line : split_lines(out)) {
    if (!util::trim(line).empty()) ++map[std::string(line)];
  }
  return map;
}

}  // namespace kestrane::audit
