/*
 * Builds the test fixtures. TempDir makes a unique directory and removes it again, and TempRepo
 * places a git repository and a separate HOME inside it. run and run_in start the built binary as
 * a child process, while dispatch runs the same command table in this process. Every git and
 * binary run gets an environment whose HOME is the fixture's home directory. write_config and
 * strip_ansi shape the input the tests write and the output they compare.
 */
#include "tests/support/temp_repo.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/dispatch.hpp"
#include "tests/support/build_paths.hpp"

namespace kestrane::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kestrane-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, hence the writable buffer. canonical then yields the
  // resolved path, without any symlink in the temp prefix.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(tmpl);
}

// Errors go into ec rather than being thrown, because a destructor must not throw. Permissions are
// widened before remove_all so read-only directories can be emptied.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  // Parent directories are created first, and trunc with binary mode replaces any earlier content
  // with exactly these bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TempRepo::TempRepo() : root_(dir_.path() / "repo"), home_(dir_.path() / "home") {
  fs::create_directories(root_);
  fs::create_directories(home_);
  // Fixes the branch name, and sets an identity and no signing, so commits succeed under the empty
  // fixture HOME.
  git({"init", "-q", "-b", "main"});
  git({"config", "user.email", "test@example.com"});
  git({"config", "user.name", "Test"});
  git({"config", "commit.gpgsign", "false"});
}

void TempRepo::write(std::string_view relative, std::string_view content) const {
  write_file(root_ / relative, content);
}

void TempRepo::write_config(std::string_view toml) const {
  // How long a tool took on a loaded test machine must not decide whether the next run
  // of a test starts it: a configuration with checkers gets no commit budget unless the
  // test sets one.
  const bool budgeted =
      toml.find("[checkers.") != std::string_view::npos && toml.find("checkerBudgetSeconds") == std::string_view::npos;
  write(".kestrane/config.toml", budgeted ? "checkerBudgetSeconds = inf\n" + std::string(toml) : std::string(toml));
}

util::ToolOutput TempRepo::git(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  util::ProcessOptions options;
  options.cwd = root_.string();
  // GIT_CONFIG_NOSYSTEM=1 leaves out the system git configuration, so only the fixture HOME's
  // configuration and the repository's own apply.
  options.environment = util::environment_with({"HOME=" + home_.string(), "GIT_CONFIG_NOSYSTEM=1"});
  return util::run_process(argv, options);
}

void TempRepo::stage(const std::vector<std::string>& paths) const {
  // "--" makes every argument a path, even one that starts with a dash.
  std::vector<std::string> args{"add", "--"};
  args.insert(args.end(), paths.begin(), paths.end());
  git(args);
}

util::ToolOutput TempRepo::commit_through_hooks(std::string_view message) const {
  util::ProcessOptions options;
  options.cwd = root_.string();
  options.environment = util::environment_with(
      {"HOME=" + home_.string(), "GIT_CONFIG_NOSYSTEM=1", "KESTRANE_BIN=" + kestrane::test::binary_path()});
  return util::run_process({"git", "commit", "-q", "-m", std::string(message)}, options);
}

void TempRepo::commit_all(std::string_view message) const {
  git({"add", "-A"});
  // --no-verify skips git's hooks, so setup commits are not gated.
  git({"commit", "-q", "--no-verify", "-m", std::string(message)});
}

std::vector<std::string> TempRepo::environment(const std::vector<std::string>& env) const {
  // The tools' caches go below this HOME, not to the user's cache directory.
  // What `env` names itself ("HOME" alone: no HOME at all) takes the place of these.
  std::vector<std::string> overrides{"HOME=" + home_.string(), "KESTRANE_MODEL", "XDG_CACHE_HOME"};
  // name_of cuts at '=', so "HOME" and "HOME=/x" share the name HOME. With env {"HOME"}, the
  // default HOME entry is dropped and "HOME" is added, which removes HOME altogether.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::erase_if(overrides, [&](const std::string& o) {
    return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return name_of(e) == name_of(o); });
  });
  overrides.insert(overrides.end(), env.begin(), env.end());
  return util::environment_with(overrides);
}

util::ToolOutput TempRepo::run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
  return run_in(root_, args, env);
}

util::ToolOutput TempRepo::run_in(const fs::path& cwd, const std::vector<std::string>& args,
                                  const std::vector<std::string>& env) const {
  std::vector<std::string> argv{kestrane::test::binary_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  util::ProcessOptions options;
  options.cwd = cwd.string();
  options.environment = environment(env);
  return util::run_process(argv, options);
}

util::ToolOutput TempRepo::dispatch(const std::vector<std::string>& args) const {
  // The working directory is the process's: put it back whatever the command does.
  struct Chdir {
    // previous is captured as a member initializer, so it holds the old directory before the
    // constructor body changes it.
    fs::path previous = fs::current_path();
    explicit Chdir(const fs::path& to) { fs::current_path(to); }
    ~Chdir() {
      std::error_code ec;
      // The error_code overload keeps the destructor from throwing if the old directory has
      // disappeared.
      fs::current_path(previous, ec);
    }
  } in(root_);
  std::vector<std::string> argv{"kestrane"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::ostringstream out;
  std::ostringstream err;
  util::ToolOutput result;
  result.started = true;
  // The home directory is passed to run_entry directly, not through the environment.
  result.exitCode = cli::run_entry(argv, out, err, home_.string());
  result.out = out.str();
  result.err = err.str();
  return result;
}

std::string strip_ansi(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips a CSI sequence: ESC and '[' followed by parameter bytes up to a final byte in
    // '@'..'~', which the loop's increment then steps past. For example, "\x1b[31mred" becomes
    // "red". An ESC that is not followed by '[' is kept.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace kestrane::test
