/*
 * Runs git as a child process in a given directory with fixed settings. Every command line starts
 * with the git program found once on PATH and "-c core.quotePath=false", and every child gets
 * GIT_LITERAL_PATHSPECS=1 plus GIT_INDEX_FILE when an index file is named. The entry points differ
 * in input, streamed output, time and output limits, or the index used. text, nul_fields and
 * single_line turn a successful run's output into a string, NUL-separated fields or one line,
 * returning an empty value or nullopt on failure.
 */
#include "core/git/run.hpp"

#include "core/git/discover.hpp"
#include "core/util/programs.hpp"
#include "core/util/text.hpp"

namespace kestrane::git {

namespace {

// git as found in the absolute PATH directories, looked up once: a run starts git a few
// times, and each start would otherwise try every PATH entry before git's own.
const std::string& git_program() {
  // The function-local static is initialised once, even with concurrent callers. When the lookup
  // finds nothing, the bare name "git" is used instead.
  static const std::string program = util::path_program("git").value_or("git");
  return program;
}

std::vector<std::string> git_argv(const std::vector<std::string>& args) {
  // With quotePath off, git prints non-ASCII path bytes as they are instead of octal escapes.
  std::vector<std::string> argv{git_program(), "-c", "core.quotePath=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

util::ProcessOptions git_options(const std::string& dir, const std::string& index_file = {}) {
  util::ProcessOptions options;
  options.cwd = dir;
  // Paths come from the repository: a directory called ":(glob)x" or "src/*" must not
  // turn into pathspec magic.
  std::vector<std::string> overrides{"GIT_LITERAL_PATHSPECS=1"};
  // An empty `index_file` leaves git to use its default index.
  if (!index_file.empty()) overrides.push_back("GIT_INDEX_FILE=" + index_file);
  options.environment = util::environment_with(overrides);
  return options;
}

}  // namespace

util::ToolOutput stream(const std::string& dir, const std::vector<std::string>& args, std::optional<std::string> input,
                        const std::function<void(std::string_view)>& consume) {
  util::ProcessOptions options = git_options(dir);
  options.input = std::move(input);
  options.onStdout = consume;
  return util::run_process(git_argv(args), options);
}

std::unique_ptr<util::Child> start(const std::string& dir, const std::vector<std::string>& args) {
  return std::make_unique<util::Child>(git_argv(args), git_options(dir), true);
}

util::ToolOutput run(const std::string& dir, const std::vector<std::string>& args, std::optional<std::string> input) {
  return stream(dir, args, std::move(input), nullptr);
}

util::ToolOutput run_bounded(const std::string& dir, const std::vector<std::string>& args,
                             std::chrono::milliseconds time_limit, std::size_t output_limit,
                             const std::string& index_file) {
  util::ProcessOptions options = git_options(dir, index_file);
  options.timeLimit = time_limit;
  options.outputLimit = output_limit;
  return util::run_process(git_argv(args), options);
}

util::ToolOutput run_with_index(const std::string& dir, const std::vector<std::string>& args,
                                const std::string& index_file) {
  return util::run_process(git_argv(args), git_options(dir, index_file));
}

std::string text(const std::string& dir, const std::vector<std::string>& args) {
  auto result = run(dir, args);
  // A failed run and an empty output both give "".
  if (!result.ok()) return "";
  return util::lossy_utf8(result.out);
}

// A trailing NUL adds no empty last field, but NULs in a row keep their empty fields: "a\0\0b\0"
// gives "a", "" and "b".
std::vector<std::string> split_nul(std::string_view bytes) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos) end = bytes.size();
    fields.emplace_back(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  return fields;
}

std::vector<std::string> nul_fields(const std::string& dir, const std::vector<std::string>& args) {
  auto result = run(dir, args);
  if (!result.ok()) return {};
  return split_nul(result.out);
}

std::optional<std::string> single_line(const std::string& dir, const std::vector<std::string>& args) {
  auto result = run(dir, args);
  if (!result.ok()) return std::nullopt;
  std::string out = std::move(result.out);
  // Only one trailing newline is removed. Output that is then empty counts as no line.
  if (out.ends_with('\n')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

// This takes 40 (SHA-1) or 64 (SHA-256) lower-case hex digits.
bool is_object_id(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<std::string> top_level(const std::string& dir) {
  // git is asked only when plain_top_level gives no answer.
  if (auto plain = plain_top_level(dir)) return plain;
  return single_line(dir, {"rev-parse", "--show-toplevel"});
}

}  // namespace kestrane::git
