/*
 * Inspects a project directory to propose its starting configuration. detect_stack finds the
 * source roots: workspace packages from package.json and pnpm-workspace.yaml, plus src directories
 * found by shallow scans, replaced by a wildcard pattern wherever a workspace pattern covers them.
 * It then counts source extensions under those roots and records the directories to skip, the
 * checkers whose tool and configuration are present, and the convention files found. Every listing
 * treats an unreadable or missing directory as empty and never descends through a link, so
 * detection finds less instead of failing.
 */
#include "core/init/detect_stack.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <utility>

#include "core/roots.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::init {
namespace fs = std::filesystem;
namespace {

// Names that scans and walks never descend into (is_skipped_name); walk_files also passes over
// "tests" when it is asked to skip names.
constexpr std::array<std::string_view, 7> kWalkSkip = {"node_modules", "dist",       ".next",    ".astro",
                                                       ".open-next",   ".worktrees", ".kestrane"};
// The extensions counted; their order here is the order they take in DetectedStack::exts.
constexpr std::array<std::string_view, 11> kExtCandidates = {".ts",  ".tsx", ".mts", ".cts", ".astro", ".js",
                                                             ".jsx", ".mjs", ".cjs", ".vue", ".svelte"};
// Used when no root holds a file with any candidate extension.
constexpr std::array<std::string_view, 5> kDefaultExts = {".ts", ".tsx", ".mts", ".cts", ".astro"};
// A language's extensions come as a family: a project with .ts files may add a .tsx
// component or a .mts script later, and it must be gated without editing the
// configuration.
constexpr std::array<std::array<std::string_view, 4>, 2> kFamilies = {
    {{".ts", ".tsx", ".mts", ".cts"}, {".js", ".jsx", ".mjs", ".cjs"}}};
// Always written as directories to skip; the optional names are added only when they are present
// at the top.
constexpr std::array<std::string_view, 4> kBaseSkip = {"node_modules", "dist", "tests", ".worktrees"};
constexpr std::array<std::string_view, 6> kOptionalSkip = {".next", ".open-next", ".astro",
                                                           "build", ".turbo",     "coverage"};

struct Entry {
  std::string name;    // raw bytes of the file name
  bool isDir = false;  // a real directory; a link to one is not
};

// Lists a directory; one that cannot be listed (or is not there) has no entries.
std::vector<Entry> list_dir(const fs::path& dir) {
  std::vector<Entry> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // An error ends the listing but keeps what was already read. symlink_status describes the entry
  // itself, so a link to a directory is not a directory and is never entered.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code sec;
    auto status = it->symlink_status(sec);
    out.push_back({it->path().filename().native(), !sec && status.type() == fs::file_type::directory});
  }
  return out;
}

// "a" + "/" + "b", with the empty relative path standing for the target itself.
std::string child(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// The absolute form of a relative path, where the empty path is the target.
fs::path at(const fs::path& target, const std::string& rel) { return rel.empty() ? target : target / rel; }

// Output form of a relative path: valid UTF-8, "/" separators. Where "/" is the only
// separator a backslash is part of a name and stays.
std::string rel_text(const std::string& rel) {
  std::string text = util::path_text(fs::path(rel));
  if constexpr (fs::path::preferred_separator != '/') std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A workspace package path with its empty and "." components dropped (so runs of "/"
// collapse), or nullopt when it would leave the project (absolute, or a ".." step).
std::optional<std::string> package_path(std::string_view path) {
  // Trace: "./packages//ui/" splits into ".", "packages", "", "ui", "" and yields "packages/ui";
  // "a/../b" is refused; "" or "./" yields "", which stands for the project itself.
  if (path.starts_with('/')) return std::nullopt;
  std::string out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The `workspaces` of package.json, either an array or an object with a `packages` array.
// Non-string items are dropped, and any piece that is missing or cannot be parsed gives no
// patterns.
std::vector<std::string> workspace_patterns(const fs::path& target) {
  std::vector<std::string> patterns;
  auto text = util::read_file(target / "package.json");
  if (!text) return patterns;
  auto doc = util::parse_json(*text);
  if (!doc || !doc->is_object()) return patterns;
  auto ws = doc->find("workspaces");
  if (ws == doc->end()) return patterns;
  const util::Json* list = nullptr;
  if (ws->is_array()) {
    list = &*ws;
  } else if (ws->is_object()) {
    auto packages = ws->find("packages");
    if (packages != ws->end() && packages->is_array()) list = &*packages;
  }
  if (list == nullptr) return patterns;
  for (const auto& item : *list)
    if (item.is_string()) patterns.push_back(item.get<std::string>());
  return patterns;
}

// The `packages:` list of pnpm-workspace.yaml, as far as a list of plain or quoted
// strings goes; exclusions ("!...") are left out.
std::vector<std::string> pnpm_patterns(const fs::path& target) {
  std::vector<std::string> patterns;
  auto text = util::read_file(target / "pnpm-workspace.yaml");
  if (!text) return patterns;
  bool in_packages = false;
  for (std::string_view line : util::split_lines(*text)) {
    std::string_view trimmed = util::trim(line);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    // An unindented line that is not a list item is a top-level key: `packages:` opens the list,
    // and any other key closes it.
    if (line.front() != ' ' && line.front() != '-' && line.front() != '\t') {
      in_packages = trimmed == "packages:";
      continue;
    }
    if (!in_packages || !trimmed.starts_with('-')) continue;
    std::string_view item = util::trim(trimmed.substr(1));
    if (item.size() >= 2 && (item.front() == '\'' || item.front() == '"') && item.back() == item.front())
      item = item.substr(1, item.size() - 2);
    if (!item.empty() && !item.starts_with('!')) patterns.emplace_back(item);
  }
  return patterns;
}

std::vector<std::string> all_workspace_patterns(const fs::path& target) {
  // package.json's patterns come first, then pnpm's; duplicates are kept and later merge in the
  // sets that use them.
  std::vector<std::string> patterns = workspace_patterns(target);
  for (auto& pattern : pnpm_patterns(target)) patterns.push_back(std::move(pattern));
  return patterns;
}

std::vector<std::string> workspace_packages(const fs::path& target) {
  std::vector<std::string> packages;
  for (std::string pattern : all_workspace_patterns(target)) {
    // Backslashes in patterns count as separators.
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    std::size_t star = pattern.find('*');
    // A pattern without '*' names one package directly.
    if (star == std::string::npos) {
      if (auto p = package_path(pattern)) packages.push_back(*p);
      continue;
    }
    std::string prefix = pattern.substr(0, star);
    auto dir = package_path(prefix);
    if (!dir) continue;
    for (const auto& entry : list_dir(at(target, *dir))) {
      if (!entry.isDir || is_skipped_name(entry.name)) continue;
      if (auto p = package_path(prefix + entry.name)) packages.push_back(*p);
    }
  }
  return packages;
}

void scan_roots(const fs::path& target, const std::string& rel, int depth, std::set<std::string>& roots) {
  // The top-level "src" (three characters, no slash) is not taken here; find_roots adds it. rel is
  // checked before depth, so a call from "" with depth 3 reaches paths of three components, such
  // as "apps/web/src".
  if (rel.size() > 3 && rel.ends_with("/src")) roots.insert(rel);
  if (depth <= 0) return;
  for (const auto& entry : list_dir(at(target, rel)))
    if (entry.isDir && !is_skipped_name(entry.name)) scan_roots(target, child(rel, entry.name), depth - 1, roots);
}

// "packages/*" -> "packages/*/src" for each workspace pattern with a wildcard under which
// some package has a src directory: a package added later is a root without a new line.
std::vector<std::string> workspace_root_patterns(const fs::path& target, const std::vector<std::string>& found) {
  std::vector<std::string> patterns;
  for (std::string pattern : all_workspace_patterns(target)) {
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    // Only patterns with a wildcard become root patterns: the normalised pattern plus "/src", kept
    // only when some found root matches it.
    if (pattern.find_first_of("*?[") == std::string::npos) continue;
    auto path = package_path(pattern);
    if (!path || path->empty()) continue;
    const std::string root_pattern = *path + "/src";
    if (std::any_of(found.begin(), found.end(), [&](const std::string& root) {
          return ::fnmatch(root_pattern.c_str(), root.c_str(),
                           FNM_PERIOD | (root_pattern.find("**") == std::string::npos ? FNM_PATHNAME : 0)) == 0;
        }))
      patterns.push_back(root_pattern);
  }
  return patterns;
}

std::vector<std::string> find_roots(const fs::path& target) {
  std::set<std::string> roots;
  for (const auto& package : workspace_packages(target)) {
    // An empty package path (such as "." in a workspace list) is the project itself, whose root is
    // "src".
    std::string candidate = package.empty() ? "src" : package + "/src";
    if (util::entry_exists(target / candidate)) roots.insert(candidate);
  }
  if (util::entry_exists(target / "src")) roots.insert("src");
  // Three levels from the top, then two below each of these folders.
  scan_roots(target, "", 3, roots);
  for (const char* base : {"apps", "packages", "workers"})
    if (util::entry_exists(target / base)) scan_roots(target, base, 2, roots);
  // Workspace layouts are written as patterns, which stand for the roots they match.
  std::vector<std::string> found(roots.begin(), roots.end());
  const std::vector<std::string> patterns = workspace_root_patterns(target, found);
  std::set<std::string> out(patterns.begin(), patterns.end());
  for (const auto& root : found) {
    const bool covered = std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
      const int flags = FNM_PERIOD | (pattern.find("**") == std::string::npos ? FNM_PATHNAME : 0);
      return ::fnmatch(pattern.c_str(), root.c_str(), flags) == 0;
    });
    if (!covered) out.insert(root);
  }
  return {out.begin(), out.end()};
}

// Walks every entry below `dir` without following links; `visit` gets each name that is
// not a real directory. Explicit stack: a deep tree cannot exhaust the call stack.
// Links below the start are never followed, but the start itself may lie behind one (a
// root named src pointing at "/", say). The walk runs only when it stays in the project;
// otherwise it could cover the whole disk.
bool walk_allowed(const fs::path& target, const fs::path& dir) {
  // Both paths are resolved through links and must exist; if either cannot be resolved, the walk
  // is refused.
  std::error_code ec;
  fs::path real = fs::canonical(dir, ec);
  if (ec) return false;
  fs::path top = fs::canonical(target, ec);
  return !ec && util::strip_prefix(real, top).has_value();
}

template <typename Visit>
void walk_files(const fs::path& target, const fs::path& dir, bool skip_names, Visit visit) {
  if (!walk_allowed(target, dir)) return;
  // Depth-first from the most recently pushed directory, so the visit order is not sorted;
  // find_sources sorts afterwards.
  std::vector<fs::path> pending{dir};
  while (!pending.empty()) {
    fs::path current = std::move(pending.back());
    pending.pop_back();
    for (const auto& entry : list_dir(current)) {
      // Every entry that is not a real directory is visited, links included.
      if (!entry.isDir) {
        visit(current / entry.name, entry.name);
      } else if (!skip_names || (!is_skipped_name(entry.name) && entry.name != "tests")) {
        pending.push_back(current / entry.name);
      }
    }
  }
}

std::vector<std::string> count_exts(const fs::path& target, const std::vector<std::string>& roots) {
  std::array<std::size_t, kExtCandidates.size()> counts{};
  for (const auto& root : roots) {
    walk_files(target, target / root, true, [&](const fs::path&, const std::string& name) {
      // The last dot decides: "types.d.ts" counts as ".ts", and a name without a dot counts for
      // nothing.
      std::size_t dot = name.rfind('.');
      if (dot == std::string::npos) return;
      std::string_view ext = std::string_view(name).substr(dot);
      for (std::size_t i = 0; i < kExtCandidates.size(); ++i)
        if (ext == kExtCandidates[i]) ++counts[i];
    });
  }
  auto index_of = [](std::string_view ext) {
    return static_cast<std::size_t>(std::find(kExtCandidates.begin(), kExtCandidates.end(), ext) -
                                    kExtCandidates.begin());
  };
  // A family with any member present gets all its members: finding only .ts files gives .ts, .tsx,
  // .mts and .cts.
  for (const auto& family : kFamilies) {
    const bool present = std::ranges::any_of(family, [&](std::string_view ext) { return counts[index_of(ext)] > 0; });
    if (present)
      for (std::string_view ext : family) counts[index_of(ext)] = std::max<std::size_t>(counts[index_of(ext)], 1);
  }
  std::vector<std::string> exts;
  // Only presence matters, and the output follows kExtCandidates' order: .js and .vue files give
  // .js, .jsx, .mjs, .cjs, .vue.
  for (std::size_t i = 0; i < kExtCandidates.size(); ++i)
    if (counts[i] > 0) exts.emplace_back(kExtCandidates[i]);
  if (exts.empty()) exts.assign(kDefaultExts.begin(), kDefaultExts.end());
  return exts;
}

std::vector<std::string> skip_dirs(const fs::path& target) {
  std::vector<std::string> dirs(kBaseSkip.begin(), kBaseSkip.end());
  // A name already in the list is not added a second time.
  for (auto name : kOptionalSkip)
    if (util::entry_exists(target / name) && std::find(dirs.begin(), dirs.end(), name) == dirs.end())
      dirs.emplace_back(name);
  return dirs;
}

bool has_knip_config(const fs::path& target) {
  // Any of these file names at the top counts, whatever its content.
  for (const char* name : {"knip.json", "knip.jsonc", ".knip.json", ".knip.jsonc", "knip.config.ts", "knip.config.js"})
    if (util::entry_exists(target / name)) return true;
  auto text = util::read_file(target / "package.json");
  if (!text) return false;
  auto doc = util::parse_json(*text);
  // Otherwise the file must be a package.json that parses as an object and has a "knip" key; an
  // unreadable or invalid file means no configuration.
  return doc && doc->is_object() && doc->contains("knip");
}

// The checkers whose tool and configuration are both present; why each other one is off.
void detect_checkers(const fs::path& target, DetectedStack& stack) {
  // A tool counts as installed when node_modules/.bin at the top has an entry of its name. Each of
  // the five tool checkers lands either in `checkers` or in `checkersOff` with a reason.
  auto installed = [&](const char* tool) { return util::entry_exists(target / "node_modules" / ".bin" / tool); };
  auto& on = stack.checkers;
  auto off = [&](const char* name, std::string why) { stack.checkersOff[name] = std::move(why); };
  // The argument is unused: every missing tool gets the same kNotInstalled reason.
  auto not_installed = [](const char*) { return std::string(kNotInstalled); };
  // tsc and type-coverage also need tsconfig.json at the top, and knip needs its configuration.
  if (!installed("tsc")) off("tsc", not_installed("tsc"));
  else if (!util::entry_exists(target / "tsconfig.json")) off("tsc", "no tsconfig.json");
  else on["tsc"] = std::nullopt;
  if (!installed("knip")) off("knip", not_installed("knip"));
  else if (!has_knip_config(target)) off("knip", "no knip configuration (knip.json or a \"knip\" key in package.json)");
  else on["knip"] = std::nullopt;
  if (!installed("jscpd")) off("jscpd", not_installed("jscpd"));
  else on["jscpd"] = std::map<std::string, std::int64_t>{{"minTokens", 50}};
  if (!installed("depcruise")) off("depcruise", not_installed("depcruise"));
  else on["depcruise"] = std::nullopt;
  if (!installed("type-coverage")) off("type-coverage", not_installed("type-coverage"));
  else if (!util::entry_exists(target / "tsconfig.json")) off("type-coverage", "no tsconfig.json");
  else on["type-coverage"] = std::nullopt;
  // diff-shape needs no tool and is always on, with maxDirs set to 5.
  on["diff-shape"] = std::map<std::string, std::int64_t>{{"maxDirs", 5}};
}

void find_claude_md(const fs::path& target, const std::string& rel, int depth, std::vector<std::string>& out) {
  // Finds CLAUDE.md at the top and in up to three directories below it (depth 3 from ""). Skipped
  // names and links to directories are not entered, but any non-directory entry with that name
  // counts.
  for (const auto& entry : list_dir(at(target, rel))) {
    if (!entry.isDir) {
      if (entry.name == "CLAUDE.md") out.push_back(rel_text(child(rel, entry.name)));
    } else if (depth > 0 && !is_skipped_name(entry.name)) {
      find_claude_md(target, child(rel, entry.name), depth - 1, out);
    }
  }
}

std::vector<std::string> files_below(const fs::path& target, const std::string& rel) {
  std::vector<std::string> out;
  // skip_names is false here, so every file under the directory is listed, node_modules included.
  // A missing directory gives none, because walk_allowed cannot resolve it.
  walk_files(target, target / rel, false, [&](const fs::path& path, const std::string&) {
    // Paths are made relative to target; a path that strip_prefix cannot relate to target is
    // dropped.
    if (auto relative = util::strip_prefix(path, target)) out.push_back(rel_text(relative->native()));
  });
  return out;
}

// The names present at the top, in the order given.
std::vector<std::string> existing(const fs::path& target, std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const char* name : names)
    if (util::entry_exists(target / name)) out.emplace_back(name);
  return out;
}

ConventionSources find_sources(const fs::path& target) {
  ConventionSources sources;
  find_claude_md(target, "", 3, sources.claude_md);
  sources.skills = files_below(target, ".claude/skills");
  sources.agents = files_below(target, ".claude/agents");
  sources.commands = files_below(target, ".claude/commands");
  sources.editor_rules = existing(target, {".cursorrules", ".windsurfrules", ".clinerules"});
  sources.knowledge_docs = existing(target, {".project_knowledge.md", "AGENTS.md"});
  // Walks list entries in directory or stack order, so each list is sorted to make the output
  // stable.
  for (auto* list : {&sources.claude_md, &sources.skills, &sources.agents, &sources.commands, &sources.editor_rules,
                     &sources.knowledge_docs})
    std::sort(list->begin(), list->end());
  return sources;
}

}  // namespace

// An exact, case-sensitive match against kWalkSkip.
bool is_skipped_name(std::string_view name) {
  return std::find(kWalkSkip.begin(), kWalkSkip.end(), name) != kWalkSkip.end();
}

DetectedStack detect_stack(const std::string& target_text) {
  // An empty target means the current directory.
  const fs::path target = target_text.empty() ? fs::path(".") : fs::path(target_text);
  DetectedStack stack;
  std::vector<std::string> roots = find_roots(target);
  // When no root is found, "src" is assumed, and rootsDefaulted records that it was not found.
  if (roots.empty()) {
    roots = {"src"};
    stack.rootsDefaulted = true;
  }
  const std::set<std::string> walk_skip(kWalkSkip.begin(), kWalkSkip.end());
  // Extensions are counted in the roots that resolve_roots returns for these roots, with kWalkSkip
  // as its skip set. The roots stored below are the unresolved ones, in output form.
  stack.exts = count_exts(target, resolve_roots(util::path_text(target), roots, walk_skip).roots);
  for (const auto& root : roots) stack.roots.push_back(rel_text(root));
  // Text conversion can merge two distinct byte names; keep the list a sorted set.
  std::sort(stack.roots.begin(), stack.roots.end());
  stack.roots.erase(std::unique(stack.roots.begin(), stack.roots.end()), stack.roots.end());
  // The remaining parts do not depend on the roots.
  stack.skipDirs = skip_dirs(target);
  detect_checkers(target, stack);
  stack.conventionSources = find_sources(target);
  return stack;
}

}  // namespace kestrane::init
