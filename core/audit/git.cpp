#include "core/audit/git.hpp"

#include <charconv>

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

std::vector<std::optional<std::string>> read_blobs(const std::string& root, const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> blobs(names.size());
  std::string input;
  for (const auto& name : names) {
    // A name with a line break cannot be asked for on a line of its own.
    if (name.find('\n') != std::string::npos) return blobs;
    input += name + "\n";
  }
  if (names.empty()) return blobs;
  util::ProcessOptions options;
  options.cwd = root;
  options.input = input;
  auto result = util::run_process({"git", "cat-file", "--batch"}, options);
  if (!result.ok()) return blobs;
  const std::string& out = result.out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < names.size() && pos < out.size(); ++i) {
    // "<oid> <type> <size>\n<content>\n", or "<name> missing\n" (or "ambiguous").
    const std::size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) break;
    const std::string_view header = std::string_view(out).substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t space = header.find(' ');
    const std::size_t last = header.rfind(' ');
    if (space == std::string_view::npos || last == space) continue;
    const std::string_view type = header.substr(space + 1, last - space - 1);
    std::size_t size = 0;
    const std::string_view digits = header.substr(last + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size() || size > out.size() - pos) break;
    if (type == "blob") blobs[i] = util::lossy_utf8(std::string_view(out).substr(pos, size));
    pos += size + 1;
  }
  return blobs;
}

std::string since_days_ago(std::uint32_t days) { return "--since=" + std::to_string(days) + " days ago"; }

ChurnMap churn(const std::string& root, std::uint32_t days) {
  ChurnMap map;
  const std::string out = run_git(root, {"log", since_days_ago(days), "--name-only", "--format="});
  for (auto line : util::split_lines(out)) {
    if (!util::trim(line).empty()) ++map[std::string(line)];
  }
  return map;
}

}  // namespace kestrane::audit
