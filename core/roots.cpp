/*
 * Turns configured root entries into repository-relative directories. Each entry is first
 * normalised against the top level. A plain entry, or a pattern that already names a directory, is
 * kept as it is. Any other pattern is split into path components, which Expander matches one level
 * at a time against the sorted subdirectory listing of each directory it reaches. Each pattern's
 * matches are sorted, then merged into the result in entry order with repeats dropped.
 */
#include "core/roots.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/util/dir_walk.hpp"
#include "core/util/paths.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// expand checks this on entry and adds at most one match per call, so found never holds more than
// this many.
constexpr std::size_t kMaxMatches = 10000;  // a pattern naming more directories is cut there

bool has_wildcard(std::string_view component) { return component.find_first_of("*?[") != std::string_view::npos; }

// The entry as a repository-relative "/"-separated path; empty when it leaves the top
// level. "." stands for the top level itself.
std::string normalised(const std::string& top, const std::string& entry) {
  fs::path path(entry);
  if (path.is_absolute()) {
    // The comparison is purely lexical, so links are not resolved. An absolute path that
    // strip_prefix cannot place below top becomes the empty "leaves" result.
    auto below = util::strip_prefix(path.lexically_normal(), fs::path(top).lexically_normal());
    if (!below) return {};
    path = *below;
  }
  fs::path normal = path.lexically_normal();
  // lexically_normal keeps a trailing separator ("src/" stays "src/"), so the loop below trims it;
  // otherwise "src" and "src/" would be two roots.
  std::string text = normal.generic_string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  if (text.empty()) return ".";
  // For example "src/../../lib" normalises to "../lib" and is dropped.
  if (text == ".." || text.starts_with("../")) return {};
  return text;
}

// The directories directly in `dir` (absolute), by name; links and other entries left out.
std::vector<std::string> subdirectories(const std::string& dir) {
  std::vector<std::string> names;
  (void)util::walk_tree(dir, [&](const util::WalkEntry& entry) {
    if (entry.type == util::EntryType::Directory) names.emplace_back(entry.name);
    return false;
  });
  // The walk's result is discarded, so a directory that cannot be listed just gives no names.
  // Sorting makes matches come out in name order.
  std::sort(names.begin(), names.end());
  return names;
}

struct Expander {
  const std::string& top;
  const std::set<std::string>& skipDirs;
  std::vector<std::string> found;

  // Only wildcard steps consult this; a literal component still enters a dotted or skipped
  // directory.
  bool wildcard_may_enter(const std::string& name) const { return !name.starts_with('.') && !skipDirs.contains(name); }

  // Matches components[at..] below `rel` (repository-relative, "" for the top level).
  void expand(const std::vector<std::string>& components, std::size_t at, const std::string& rel) {
    if (found.size() >= kMaxMatches) return;
    if (at == components.size()) {
      // An empty rel here means the pattern matched the top level itself ("**" alone), which is
      // never added.
      if (!rel.empty()) found.push_back(rel);
      return;
    }
    const std::string& component = components[at];
    auto child = [&](const std::string& name) { return rel.empty() ? name : rel + "/" + name; };
    const std::string dir = util::path_text(util::join(top, rel.empty() ? "." : rel));
    if (component == "**") {
      expand(components, at + 1, rel);  // no directory at all
      for (const auto& name : subdirectories(dir))
        if (wildcard_may_enter(name)) expand(components, at, child(name));
    } else if (has_wildcard(component)) {
      for (const auto& name : subdirectories(dir))
        if (wildcard_may_enter(name) && ::fnmatch(component.c_str(), name.c_str(), FNM_PERIOD) == 0)
          expand(components, at + 1, child(name));
    } else {
      std::error_code ec;
      const fs::path next = util::join(top, child(component));
      // symlink_status keeps a link to a directory from counting, and an error leaves the path a
      // non-directory.
      if (fs::is_directory(fs::symlink_status(next, ec))) expand(components, at + 1, child(component));
    }
  }
};

}  // namespace

bool is_root_pattern(std::string_view entry) { return has_wildcard(entry); }

ResolvedRoots resolve_roots(const std::string& top, const std::vector<std::string>& written,
                            const std::set<std::string>& skipDirs) {
  ResolvedRoots out;
  // A linear search keeps each root at its first place, so a root written twice, or found by two
  // patterns, appears once.
  auto add = [&](std::string root) {
    if (std::find(out.roots.begin(), out.roots.end(), root) == out.roots.end()) out.roots.push_back(std::move(root));
  };
  for (const auto& entry : written) {
    std::string normal = normalised(top, entry);
    if (normal.empty()) {
      out.warnings.push_back("root \"" + entry + "\" leaves the repository — ignored");
      continue;
    }
    std::error_code ec;
    // A directory whose name holds pattern characters (`app/[id]`) is itself.
    if (!is_root_pattern(normal) || fs::is_directory(fs::symlink_status(util::join(top, normal), ec))) {
      add(std::move(normal));
      continue;
    }
    std::vector<std::string> components;
    for (const auto& part : fs::path(normal)) components.push_back(part.generic_string());
    Expander expander{top, skipDirs, {}};
    expander.expand(components, 0, "");
    // Sorting is per pattern; across entries the written order stands.
    std::sort(expander.found.begin(), expander.found.end());
    for (auto& root : expander.found) add(std::move(root));
  }
  return out;
}

}  // namespace kestrane
