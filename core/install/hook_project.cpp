/*
 * Decides where an agent hook acts. configured_top resolves a directory to its repository's
 * physical top level and requires .kestrane/config.toml there. guarded_edit_refusal and
 * staged_gate_files compare paths against the kept files under that top, resolving links with
 * canonical so an aliased path still matches. staged_gate_files reads staged changes in process or
 * through git, read_git_aliases asks git config, and inactive_pre_commit_hook checks that the
 * installed hook carries kHookBegin.
 */
#include "core/install/hook_project.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "core/git/changes.hpp"
#include "core/git/discover.hpp"
#include "core/git/run.hpp"
#include "core/git/staged_listing.hpp"
#include "core/install/git_hook.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::install {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 3> kKeptFiles = {"config.toml", "suppressions.json", "baseline.json"};

// The agents' settings inside a project: where an agent's hooks, and so the gate's
// agent hooks, are switched on or off.
constexpr std::array<std::string_view, 5> kAgentSettings = {".claude/settings.json", ".claude/settings.local.json",
                                                            ".codex/hooks.json", ".gemini/settings.json",
                                                            ".grok/hooks/kestrane.json"};

// When canonical fails, for example on a missing path, the path is returned as given.
std::string physical(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? util::path_text(path) : util::path_text(real);
}

// Works on text: "/a/b" gives "/a", "/a" gives "/", and "b" gives ".".
std::string parent_text(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A missing file or any error counts as not the same file.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::optional<std::string> configured_top(const std::string& dir) {
  std::error_code ec;
  if (dir.empty() || !fs::is_directory(dir, ec)) return std::nullopt;
  auto top = git::top_level(dir);
  if (!top || top->empty()) return std::nullopt;
  std::string real = physical(*top);
  if (!fs::is_regular_file(fs::path(real) / ".kestrane" / "config.toml", ec)) return std::nullopt;
  return real;
}

std::optional<std::string> guarded_edit_refusal(const std::string& file, const std::string& eventDir) {
  const std::string real = physical(file);
  std::vector<std::string> seen;
  // The three directories often resolve to one repository; seen keeps each top from being checked
  // twice.
  for (const std::string& dir : {parent_text(file), parent_text(real), eventDir}) {
    auto top = configured_top(dir);
    if (!top || std::find(seen.begin(), seen.end(), *top) != seen.end()) continue;
    seen.push_back(*top);
    for (auto name : kKeptFiles) {
      const fs::path kept = fs::path(*top) / ".kestrane" / name;
      if (!util::entry_exists(kept)) continue;
      // equivalent matches the same file reached by another name, and comparing physical paths
      // covers a kept file that does not resolve.
      if (same_file(file, kept) || real == physical(kept))
        return "kestrane: .kestrane/" + std::string(name) + " is changed only by a person. Undo your edit of " + file +
               " and ask the person to make the change.";
    }
  }
  return std::nullopt;
}

std::vector<std::string> staged_gate_files(const std::string& top, const std::vector<std::string>& ruleDirs) {
  // In an ordinary work tree the index and HEAD are read in process; git answers otherwise.
  std::optional<std::vector<git::Change>> changes;
  if (auto plain = git::plain_top_level(top)) changes = git::read_staged_changes(*plain);
  if (!changes) {
    auto listed = git::list_staged_changes(top);
    // When git cannot list the changes either, no gate file is reported.
    if (!listed) return {};
    changes = std::move(*listed);
  }
  std::optional<std::string> hook;  // the pre-commit file, repository-relative, when asked
  auto is_gate_file = [&](const std::string& path) {
    if (path.empty()) return false;
    for (auto name : kKeptFiles)
      if (path == ".kestrane/" + std::string(name)) return true;
    for (auto settings : kAgentSettings)
      if (path == settings) return true;
    for (const auto& dir : ruleDirs)
      if (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/') return true;
    if (path != "pre-commit" && !path.ends_with("/pre-commit")) return false;
    // The hook location is worked out once, and only when a staged path ends in pre-commit. It
    // stays "" when there is no hook or it lies outside the work tree, and since empty paths are
    // rejected above, "" then matches nothing.
    if (!hook) {
      hook = "";
      if (auto file = pre_commit_hook_path(top))
        if (auto inside = util::strip_prefix(physical(parent_text(*file)), top))
          hook = util::path_text(*inside / "pre-commit");
    }
    return path == *hook;
  };
  std::vector<std::string> found;
  for (const auto& change : *changes) {
    // A rename or copy counts when either side is a gate file, reporting the new path first.
    if (is_gate_file(change.path)) found.push_back(change.path);
    else if (is_gate_file(change.oldPath)) found.push_back(change.oldPath);
  }
  return found;
}

std::string gate_files_refusal(const std::vector<std::string>& files) {
  return "kestrane: refused `git commit`: it stages the gate's own files (" + util::joined(files, ", ") +
         "), which only a person changes. Unstage them (git restore --staged <file>) and ask the person to make "
         "that change.";
}

std::map<std::string, std::string> read_git_aliases(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  if (auto top = git::plain_top_level(dir))
    if (!git::configuration_mentions(*top, "alias") && !git::configuration_mentions(*top, "include")) return {};
  // With -z each record ends in NUL, and the key is separated from the value by the first newline.
  auto run = git::run(dir, {"config", "-z", "--get-regexp", "^alias\\."});
  std::map<std::string, std::string> aliases;
  if (!run.ok()) return aliases;
  for (const std::string& record : git::split_nul(run.out)) {
    const auto newline = record.find('\n');
    std::string key = util::to_lower_ascii(record.substr(0, newline));
    if (!key.starts_with("alias.")) continue;
    // The last definition wins, as git reads it.
    aliases[key.substr(6)] = newline == std::string::npos ? std::string() : record.substr(newline + 1);
  }
  return aliases;
}

std::optional<std::string> inactive_pre_commit_hook(const std::string& top) {
  auto path = pre_commit_hook_path(top);
  if (!path) return std::nullopt;
  std::error_code ec;
  // The file must be a regular, executable file, and it must contain the gate's marker.
  if (fs::is_regular_file(*path, ec) && ::access(path->c_str(), X_OK) == 0) {
    auto text = util::read_file(*path);
    if (text && text->find(kHookBegin) != std::string::npos) return std::nullopt;
  }
  // Returned when the file is missing, not executable, unreadable or lacking the marker.
  return *path;
}

std::optional<std::string> head_commit(const std::string& top) {
  // -q makes an unborn HEAD print nothing, and ^{commit} peels a tag to its commit.
  auto head = git::single_line(top, {"rev-parse", "--verify", "-q", "HEAD^{commit}"});
  if (!head || !git::is_object_id(*head)) return std::nullopt;
  return head;
}

bool is_commit_id(std::string_view text) { return git::is_object_id(text); }

}  // namespace kestrane::install
