#include "core/git/discover.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/git/run.hpp"
#include "core/util/fs.hpp"
#include "core/util/text.hpp"

extern char** environ;

namespace kestrane::git {
namespace {

namespace fs = std::filesystem;

// Git variables that say nothing about where a repository is or how it is configured
// (a hook's environment holds several of them). Any other GIT_ variable sends the
// question to git.
constexpr std::string_view kHarmlessPrefixes[] = {
    "GIT_AUTHOR_", "GIT_COMMITTER_",         "GIT_EDITOR", "GIT_SEQUENCE_EDITOR", "GIT_EXEC_PATH",
    "GIT_PREFIX",  "GIT_INDEX_FILE",         "GIT_SSL_",   "GIT_REFLOG_ACTION",   "GIT_PAGER",
    "GIT_ASKPASS", "GIT_TERMINAL_PROMPT",    "GIT_SSH",    "GIT_TRACE",           "GIT_LITERAL_PATHSPECS",
    "GIT_MERGE_",  "GIT_PROTOCOL_FROM_USER",
};

// Whether configuration text makes the repository bare: core.bare set true (a key
// without a value is true).
bool sets_bare(std::string_view low) {
  for (std::string_view line : util::split_lines(low)) {
    line = util::trim(line);
    if (!line.starts_with("bare")) continue;
    std::string_view rest = util::trim(line.substr(4));
    if (rest.empty()) return true;
    if (!rest.starts_with('=')) continue;
    rest = util::trim(rest.substr(1));
    rest = util::trim(rest.substr(0, rest.find_first_of(";#")));
    if (rest != "false" && rest != "no" && rest != "off" && rest != "0") return true;
  }
  return false;
}

// Whether the repository format is one this reader does not know: any version but 0, or
// any extension (another object format, reftable refs, promisor objects, ...). Such a
// repository read as a plain one could look as if every file were new, or empty.
bool unknown_format(std::string_view low) {
  if (low.find("extensions") != std::string::npos) return true;
  for (std::string_view line : util::split_lines(low)) {
    line = util::trim(line);
    if (!line.starts_with("repositoryformatversion")) continue;
    std::string_view rest = util::trim(line.substr(std::string_view("repositoryformatversion").size()));
    if (!rest.starts_with('=')) return true;
    rest = util::trim(rest.substr(1));
    rest = util::trim(rest.substr(0, rest.find_first_of(";#")));
    if (rest != "0") return true;
  }
  return false;
}

// Whether a repository's own configuration may move its work tree, make it bare, pull in
// other files that might, or store the repository in a format this reader does not know.
bool may_change_layout(std::string_view text) {
  const std::string low = util::to_lower_ascii(text);
  return low.find("worktree") != std::string::npos || low.find("include") != std::string::npos || sets_bare(low) ||
         unknown_format(low);
}

bool environment_is_plain() {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("GIT_")) continue;
    const std::string_view name = text.substr(0, text.find('='));
    if (name == "GIT_CONFIG_PARAMETERS") {
      if (may_change_layout(text)) return false;
      continue;
    }
    if (std::ranges::none_of(kHarmlessPrefixes, [&](std::string_view prefix) { return name.starts_with(prefix); }))
      return false;
  }
  // As root under sudo, git judges ownership by the invoking user.
  return !(::geteuid() == 0 && std::getenv("SUDO_UID") != nullptr);
}

// The user's and the system's configuration files, which apply to every repository.
std::vector<fs::path> shared_configuration_files() {
  std::vector<fs::path> files{"/etc/gitconfig"};
  const char* home = std::getenv("HOME");
  const bool has_home = home != nullptr && *home != '\0';
  if (has_home) files.push_back(fs::path(home) / ".gitconfig");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') files.push_back(fs::path(xdg) / "git" / "config");
  else if (has_home) files.push_back(fs::path(home) / ".config" / "git" / "config");
  return files;
}

// Includes are common in the shared files (identities per directory) and are let
// through; a work tree or bare setting is not.
bool shared_configuration_is_plain() {
  for (const auto& file : shared_configuration_files()) {
    if (!util::entry_exists(file)) continue;
    auto text = util::read_file(file);
    if (!text) return false;
    const std::string low = util::to_lower_ascii(*text);
    if (low.find("worktree") != std::string::npos || sets_bare(low)) return false;
  }
  return true;
}

bool owned_here(const struct stat& st) { return st.st_uid == ::geteuid(); }

bool is_a_directory(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What git itself checks before it takes a directory for a repository: objects and refs
// directories and a HEAD that names a branch or holds an object id.
bool looks_like_git_directory(const fs::path& dir) {
  if (!is_a_directory(dir / "objects") || !is_a_directory(dir / "refs")) return false;
  auto head = util::read_file(dir / "HEAD");
  if (!head) return false;
  std::string_view text = util::trim(*head);
  if (text.starts_with("ref:")) return util::trim(text.substr(4)).starts_with("refs/");
  return is_object_id(text);
}

}  // namespace

namespace {

struct Remembered {
  std::mutex lock;
  const std::string* dir = nullptr;  // the RememberedTopLevel's own
  const std::optional<std::string>* answer = nullptr;
};

Remembered& remembered() {
  static Remembered memo;
  return memo;
}

std::optional<std::string> look_for_top_level(const std::string& dir);

}  // namespace

bool configuration_mentions(const std::string& top_level, std::string_view word) {
  std::vector<fs::path> files = shared_configuration_files();
  files.push_back(fs::path(top_level) / ".git" / "config");
  for (const auto& file : files) {
    if (!util::entry_exists(file)) continue;
    auto text = util::read_file(file);
    if (!text || util::to_lower_ascii(*text).find(word) != std::string::npos) return true;
  }
  const char* handed = std::getenv("GIT_CONFIG_PARAMETERS");
  return handed != nullptr && util::to_lower_ascii(handed).find(word) != std::string::npos;
}

RememberedTopLevel::RememberedTopLevel(const std::string& dir) : dir_(dir), answer_(look_for_top_level(dir)) {
  Remembered& memo = remembered();
  std::lock_guard guard(memo.lock);
  if (memo.dir != nullptr) return;  // an outer one is in force
  memo.dir = &dir_;
  memo.answer = &answer_;
}

RememberedTopLevel::~RememberedTopLevel() {
  Remembered& memo = remembered();
  std::lock_guard guard(memo.lock);
  if (memo.dir != &dir_) return;
  memo.dir = nullptr;
  memo.answer = nullptr;
}

std::optional<std::string> plain_top_level(const std::string& dir) {
  {
    Remembered& memo = remembered();
    std::lock_guard guard(memo.lock);
    if (memo.dir != nullptr && *memo.dir == dir) return *memo.answer;
  }
  return look_for_top_level(dir);
}

namespace {

std::optional<std::string> look_for_top_level(const std::string& dir) {
  if (!environment_is_plain()) return std::nullopt;
  std::error_code ec;
  fs::path at = fs::canonical(dir, ec);
  if (ec) return std::nullopt;
  struct stat start {};
  if (::stat(at.c_str(), &start) != 0) return std::nullopt;
  while (true) {
    struct stat here {};
    if (::stat(at.c_str(), &here) != 0 || here.st_dev != start.st_dev) return std::nullopt;  // a mount point
    if (looks_like_git_directory(at)) return std::nullopt;  // inside a git directory, or a bare repository
    const fs::path dot_git = at / ".git";
    struct stat link {};
    if (::lstat(dot_git.c_str(), &link) == 0) {
      struct stat target {};
      if (::stat(dot_git.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return std::nullopt;  // a link file
      if (!looks_like_git_directory(dot_git) || !owned_here(here) || !owned_here(target)) return std::nullopt;
      auto config = util::read_file(dot_git / "config");
      if (!config || may_change_layout(*config) || !shared_configuration_is_plain()) return std::nullopt;
      return at.string();
    }
    if (!at.has_relative_path()) return std::nullopt;  // the root, and no repository: git says so
    at = at.parent_path();
  }
}

}  // namespace

}  // namespace kestrane::git
