#include "core/gate/candidates.hpp"

#include <algorithm>
#include <filesystem>

#include "core/git/changes.hpp"
#include "core/rules/modules.hpp"
#include "core/util/dir_walk.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane {
namespace fs = std::filesystem;
namespace {

bool under_a_root(std::string_view path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
  });
}

std::string forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// True when a relative path climbs above its starting directory ("src/../../x").
bool escapes_upwards(std::string_view path) {
  long depth = 0;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    pos = slash + 1;
  }
  return false;
}

std::vector<std::string> file_candidate(const std::string& given, const Config& config) {
  fs::path path(given);
  std::string relative;
  if (path.is_absolute()) {
    auto stripped = util::strip_prefix(path, fs::path(config.root));
    if (!stripped) return {};
    relative = stripped->string();
  } else {
    relative = given;
  }
  // Taken as given: on POSIX a backslash is a character of the name, not a separator.
  if (!passes_path_filter(relative, config.roots, config.exts)) return {};
  if (escapes_upwards(relative)) return {};
  std::error_code ec;
  const fs::path full = util::join(fs::path(config.root), relative);
  if (!fs::exists(full, ec)) return {};
  // A symbolic link (of the file or of a directory on the way) may lead out of the
  // repository; what lies outside is never read.
  const fs::path real = fs::canonical(full, ec);
  if (ec) return {};
  const fs::path real_root = fs::canonical(fs::path(config.root), ec);
  if (ec || !util::strip_prefix(real, real_root)) return {};
  return {relative};
}

// How a listed path is known from here on: UTF-8 (an undecodable byte sequence as U+FFFD)
// with "/" for every backslash, as a path was always turned into text.
std::string listed_text(std::string text) {
  if (!util::is_valid_utf8(text)) text = util::lossy_utf8(text);
  return forward_slashes(std::move(text));
}

// Every file under the roots, read from the directories themselves: never through a link,
// never into a skipped directory; an accepted extension; repository-relative, sorted (a root listed twice lists its
// files twice).
std::vector<std::string> all_candidates(const Config& config) {
  std::vector<std::string> out;
  const fs::path root(config.root);
  for (const auto& root_path : config.rootPaths) {
    // A root below the repository's own gives every path the same beginning, worked out
    // once; any other root is stripped path by path, which keeps what lies below the
    // repository and drops what does not.
    const auto below = util::strip_prefix(fs::path(root_path), root);
    std::string prefix = below ? util::path_text(*below) : std::string();
    if (!prefix.empty() && !prefix.ends_with('/')) prefix.push_back('/');
    // A directory that fails to open or read for a reason other than permission ends its
    // root's listing where it stands, as it always has; the files found before it are
    // still candidates.
    (void)util::walk_tree(root_path, [&](const util::WalkEntry& entry) {
      if (entry.type == util::EntryType::Directory) return !config.skipDirs.contains(std::string(entry.name));
      if (entry.type != util::EntryType::Regular) return false;
      const std::string ext = extension_of(entry.name);
      if (ext.empty() || !config.exts.contains(ext)) return false;
      std::string text;
      if (below) {
        text = listed_text(prefix + std::string(entry.path));
      } else {
        auto relative = util::strip_prefix(fs::path(root_path) / std::string(entry.path), root);
        if (!relative) return false;
        text = forward_slashes(util::path_text(*relative));
      }
      out.push_back(std::move(text));
      return false;
    });
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::string extension_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return {};
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

bool is_test_file(std::string_view path) { return rules::is_test_path(path); }

bool left_to_tests(std::string_view path) { return path.ends_with(".test.ts") || path.ends_with(".test.tsx"); }

bool passes_path_filter(std::string_view path, const std::vector<std::string>& roots,
                        const std::set<std::string>& exts) {
  if (!under_a_root(path, roots)) return false;
  std::string ext = extension_of(path);
  return !ext.empty() && exts.contains(ext);
}

std::vector<std::string> staged_candidates(const std::vector<git::Change>& changes, const Config& config) {
  // Paths come NUL-separated and unquoted: every name git allows is gated as it is.
  std::vector<std::string> out;
  for (const auto& change : changes)
    if (passes_path_filter(change.path, config.roots, config.exts)) out.push_back(change.path);
  return out;
}

std::vector<std::string> range_candidates(const std::vector<git::Change>& changes, const Config& config) {
  std::vector<std::string> out;
  for (const auto& change : changes)
    if (change.status != 'D' && passes_path_filter(change.path, config.roots, config.exts)) out.push_back(change.path);
  return out;
}

std::vector<std::string> list_candidates(const CandidateRequest& request, const Config& config) {
  switch (request.mode) {
    case CandidateMode::File: return file_candidate(request.filePath, config);
    case CandidateMode::All: return all_candidates(config);
    case CandidateMode::Staged:
    case CandidateMode::Range: break;
  }
  return {};
}

}  // namespace kestrane
