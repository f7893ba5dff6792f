#include "core/install/git_hook.hpp"

#include <filesystem>
#include <vector>

#include "core/git/run.hpp"
#include "core/install/project_copy.hpp"
#include "core/install/shell_syntax.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"
#include "core/util/text.hpp"
#include "core/util/try.hpp"

namespace kestrane::install {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kShebang = "#!/usr/bin/env bash\n";

// Inside "...", the shell still expands $, ` and \; a backslash in front of each of
// them (and of ") makes the path plain text.
std::string shell_quoted_body(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

util::ToolOutput git(const std::string& repoDir, const std::vector<std::string>& args) {
  return git::run(repoDir, args);
}

// A path git printed: only its final line feed goes, since a name may end in white space.
std::string path_output(const util::ToolOutput& run) {
  std::string text = run.out;
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

fs::path resolve(const fs::path& base, const std::string& path) { return util::join(base, fs::path(path)); }

struct HookLocation {
  fs::path dir;   // created when missing
  fs::path file;  // the pre-commit file
};

std::expected<HookLocation, std::string> locate_hook(const std::string& repoDir) {
  // --path expands a leading "~/" the way git itself reads the setting.
  auto configured = git(repoDir, {"config", "--path", "core.hooksPath"});
  if (configured.ok()) {
    std::string text = path_output(configured);
    if (!text.empty()) {
      // git runs hooks from the top of the working tree, so a relative setting is read
      // from there, not from the directory init was pointed at.
      auto top = git(repoDir, {"rev-parse", "--show-toplevel"});
      fs::path base = top.ok() && !path_output(top).empty() ? fs::path(path_output(top)) : fs::path(repoDir);
      fs::path dir = resolve(base, text);
      // husky's generated .husky/_/pre-commit only sources a helper that runs the
      // user's .husky/pre-commit, and husky rewrites that directory on every install.
      auto last = util::last_component(dir);
      auto parent = util::last_component(dir.parent_path());
      if (last == "_" && parent == ".husky") return HookLocation{dir.parent_path(), dir.parent_path() / "pre-commit"};
      return HookLocation{dir, dir / "pre-commit"};
    }
  }
  auto gitDir = git(repoDir, {"rev-parse", "--git-dir"});
  if (!gitDir.started) return std::unexpected("git rev-parse --git-dir: " + gitDir.startError);
  if (!gitDir.ok()) return std::unexpected("git rev-parse --git-dir failed (not a git repository?)");
  fs::path dir = resolve(repoDir, path_output(gitDir));
  // A linked worktree has a git directory of its own, but git takes hooks from the
  // repository's common directory.
  auto common = git(repoDir, {"rev-parse", "--git-common-dir"});
  if (common.ok() && !path_output(common).empty()) dir = resolve(repoDir, path_output(common));
  dir /= "hooks";
  return HookLocation{dir, dir / "pre-commit"};
}

// A line with its leading whitespace skipped, up to its line feed.
std::string_view command_text(std::string_view rest) {
  rest = rest.substr(0, rest.find('\n'));
  std::size_t first = rest.find_first_not_of(" \t\r\f\v");
  return first == std::string_view::npos ? std::string_view() : rest.substr(first);
}

// "exit" alone or with arguments.
bool is_exit(std::string_view command) {
  return command.starts_with("exit") && (command.size() == 4 || std::string_view(" \t\r\f\v").contains(command[4]));
}

std::string insert_before(const std::string& text, std::size_t line_start, std::string_view block) {
  return text.substr(0, line_start) + std::string(block) + "\n" + text.substr(line_start);
}

// git silently skips a hook that is not executable. Execute is added wherever read is
// granted (0644 becomes 0755, 0600 becomes 0700); other bits stay. Through a link, the
// target's mode changes.
std::expected<void, std::string> make_executable(const fs::path& file) {
  std::error_code ec;
  const fs::perms now = fs::status(file, ec).permissions();
  if (ec) return std::unexpected("chmod " + util::path_text(file) + ": " + ec.message());
  fs::perms wanted = now | fs::perms::owner_exec;
  if ((now & fs::perms::group_read) != fs::perms::none) wanted |= fs::perms::group_exec;
  if ((now & fs::perms::others_read) != fs::perms::none) wanted |= fs::perms::others_exec;
  if (wanted == now) return {};
  fs::permissions(file, wanted, fs::perm_options::replace, ec);
  if (ec) return std::unexpected("chmod " + util::path_text(file) + ": " + ec.message());
  return {};
}

// A hook file in the work tree (not below .git) is one the project may commit.
bool in_work_tree(const std::string& repoDir, const fs::path& file) {
  auto top = git(repoDir, {"rev-parse", "--show-toplevel"});
  if (!top.ok() || path_output(top).empty()) return false;
  auto relative = util::strip_prefix(file, fs::path(path_output(top)));
  return relative && !relative->empty() && *relative->begin() != ".git";
}

}  // namespace

std::string hook_block(std::string_view launcher, std::string_view node) {
  std::string block;
  block += kHookBegin;
  block += "\nKESTRANE_ROOT=$(git rev-parse --show-toplevel 2>/dev/null)\n";
  block += "KESTRANE_ENGINE=\"" + shell_quoted_body(launcher) + "\"\n";
  block += "KESTRANE_NODE=\"" + shell_quoted_body(node) + "\"\n";
  block +=
      "[ -x \"$KESTRANE_NODE\" ] || KESTRANE_NODE=node\n"
      "if [ -n \"$KESTRANE_ROOT\" ] && [ -f \"$KESTRANE_ROOT/.kestrane/config.toml\" ]; then\n"
      "  if [ -f \"$KESTRANE_ENGINE\" ]; then\n"
      "    \"$KESTRANE_NODE\" \"$KESTRANE_ENGINE\" --staged --config \"$KESTRANE_ROOT/.kestrane/config.toml\" || exit "
      "1\n"
      "  else\n"
      "    echo \"kestrane: engine missing at $KESTRANE_ENGINE — gate SKIPPED\" >&2\n"
      "  fi\n"
      "fi\n";
  block += kHookEnd;
  return block;
}

std::string portable_hook_block() {
  std::string block;
  block += kHookBegin;
  block += "\nKESTRANE_ROOT=$(git rev-parse --show-toplevel 2>/dev/null)\n";
  block += "KESTRANE_ENGINE=\"$KESTRANE_ROOT/" + std::string(kProjectCopy) + "\"\n";
  block +=
      "[ -x \"$KESTRANE_ENGINE\" ] || KESTRANE_ENGINE=$(command -v kestrane 2>/dev/null) || "
      "KESTRANE_ENGINE=${KESTRANE_BIN:-}\n"
      "if [ -n \"$KESTRANE_ROOT\" ] && [ -f \"$KESTRANE_ROOT/.kestrane/config.toml\" ]; then\n"
      "  if [ -n \"$KESTRANE_ENGINE\" ] && [ -x \"$KESTRANE_ENGINE\" ]; then\n"
      "    \"$KESTRANE_ENGINE\" --staged --config \"$KESTRANE_ROOT/.kestrane/config.toml\" || exit 1\n"
      "  else\n"
      "    echo \"kestrane: not installed in this clone (node_modules/.bin/kestrane, kestrane on PATH, KESTRANE_BIN) — "
      "gate SKIPPED; install the project's dependencies\" >&2\n"
      "  fi\n"
      "fi\n";
  block += kHookEnd;
  return block;
}

std::string compose_hook_text(const std::optional<std::string>& old, std::string_view block) {
  if (!old || old->empty()) return std::string(kShebang) + std::string(block) + "\n";
  const std::string& text = *old;
  if (auto begin = text.find(kHookBegin); begin != std::string::npos) {
    std::string out = text.substr(0, begin) + std::string(block);
    // Only an END that follows the BEGIN closes the block; a stray END above it stays
    // where it is instead of duplicating the text in between.
    if (auto end = text.find(kHookEnd, begin + kHookBegin.size()); end != std::string::npos)
      out += text.substr(end + kHookEnd.size());
    return out;
  }
  // The block must run before a line that hands the process over to another program,
  // or before the final exit that would end the hook ahead of it.
  std::size_t start = 0;
  std::optional<std::size_t> last_command;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece = command_text(std::string_view(text).substr(start, end - start));
    if (piece.starts_with("exec ")) return insert_before(text, start, block);
    if (!piece.empty() && !piece.starts_with('#')) last_command = start;
    start = end + 1;
  }
  if (last_command && is_exit(command_text(std::string_view(text).substr(*last_command))) &&
      ends_at_top_level(std::string_view(text).substr(0, *last_command)))
    return insert_before(text, *last_command, block);
  std::size_t keep = text.find_last_not_of('\n');
  std::string out = keep == std::string::npos ? std::string() : text.substr(0, keep + 1);
  return out + "\n" + std::string(block) + "\n";
}

std::string find_node_program() {
  auto run = util::run_process({"which", "node"});
  if (run.ok() && util::is_valid_utf8(run.out)) {
    std::string path(util::trim(run.out));
    if (!path.empty()) return path;
  }
  return "node";
}

std::expected<HookInstall, std::string> install_pre_commit_hook(const std::string& repoDir, std::string_view launcher,
                                                                std::string_view node) {
  KESTRANE_TRY_AS(location, locate_hook(repoDir));
  std::error_code ec;
  fs::create_directories(location->dir, ec);
  if (ec) return std::unexpected("create hooks dir " + util::path_text(location->dir) + ": " + ec.message());

  const fs::path& file = location->file;
  std::optional<std::string> old;
  // A link that cannot be resolved (dangling, or a loop) is read, and the read fails,
  // rather than being replaced by a fresh file.
  auto entry = fs::symlink_status(file, ec);
  bool present = !ec && entry.type() != fs::file_type::not_found;
  if (present && !fs::is_directory(fs::status(file, ec))) {
    auto text = util::read_text_file(file);
    if (!text) return std::unexpected("read " + util::path_text(file) + ": " + text.error());
    old = std::move(*text);
  }
  const bool portable = depends_on_kestrane(repoDir) || in_work_tree(repoDir, file);
  std::string next = compose_hook_text(old, portable ? portable_hook_block() : hook_block(launcher, node));
  HookInstall result{"", util::path_text(file)};
  if (!old) {
    result.status = "created";
  } else if (next == *old) {
    // The text is what it should be; only a missing execute bit may still need fixing,
    // and the status word keeps describing the text.
    result.status = "unchanged";
  } else {
    result.status = old->find(kHookBegin) != std::string::npos ? "updated" : "appended";
  }
  if (result.status != "unchanged") {
    KESTRANE_TRY(util::write_file_atomic(file, next, 0755));
  }
  KESTRANE_TRY(make_executable(file));
  return result;
}

std::expected<std::string, std::string> pre_commit_hook_path(const std::string& repoDir) {
  KESTRANE_TRY_AS(location, locate_hook(repoDir));
  return util::path_text(location->file);
}

std::string strip_hook_block(const std::string& text) {
  const std::size_t begin = text.find(kHookBegin);
  if (begin == std::string::npos) return text;
  const std::size_t end = text.find(kHookEnd, begin + kHookBegin.size());
  if (end == std::string::npos) return text;
  std::size_t stop = end + kHookEnd.size();
  if (stop < text.size() && text[stop] == '\n') ++stop;
  return text.substr(0, begin) + text.substr(stop);
}

std::expected<HookRemoval, std::string> remove_pre_commit_hook(const std::string& repoDir) {
  KESTRANE_TRY_AS(location, locate_hook(repoDir));
  const fs::path& file = location->file;
  HookRemoval result{"not-found", util::path_text(file)};
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(file, ec))) return result;
  auto text = util::read_text_file(file);
  if (!text) return std::unexpected("read " + util::path_text(file) + ": " + text.error());
  const std::string rest = strip_hook_block(*text);
  if (rest == *text) {
    result.status = "not-present";
    return result;
  }
  // Only the interpreter line (or nothing) left: the file was the gate's alone.
  const std::size_t last = rest.find_last_not_of(" \t\r\n");
  if (last == std::string::npos || rest.substr(0, last).find('\n') == std::string::npos) {
    if (!fs::remove(file, ec) || ec) return std::unexpected("remove " + util::path_text(file) + ": " + ec.message());
    result.status = "deleted";
    return result;
  }
  const auto mode = static_cast<unsigned>(fs::status(file, ec).permissions() & fs::perms::mask);
  KESTRANE_TRY(util::write_file_atomic(file, rest, mode));
  if (!ec) fs::permissions(file, static_cast<fs::perms>(mode), fs::perm_options::replace, ec);
  result.status = "removed";
  return result;
}

}  // namespace kestrane::install
