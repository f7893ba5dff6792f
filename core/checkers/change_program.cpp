/*
 * Builds a reduced tsconfig that type-checks only a change's files. tsc --showConfig lists the
 * project's root files; the changed ones are kept, and every other file that may declare globals
 * is listed too. The derived configuration extends the original, turns composite off, empties
 * include and copies the project's own references. It is written into a fresh temporary directory
 * beside the original after stale directories of interrupted runs are removed. derive gives an
 * empty optional when none of the files belong to the project.
 */
#include "core/checkers/change_program.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <system_error>

#include "core/checkers/tsconfig.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::change_program {
namespace {

namespace fs = std::filesystem;

// remove_stale touches only names of exactly this prefix plus six more characters.
constexpr std::string_view kDirPrefix = ".kestrane-change-";
// Any of these markers anywhere in the text marks a file as declaring globals, even inside a
// comment or string.
constexpr std::array<std::string_view, 3> kGlobalMarkers{"declare global", "declare module", "/// <reference"};

// `import x`, `import {`, `import type`, `export …` at the start of a line: a
// top-level statement that makes the file a module. `import(` and `import.meta` are
// expressions and do not.
bool is_module_statement(std::string_view line) {
  for (std::string_view keyword : {std::string_view("import"), std::string_view("export")}) {
    if (!line.starts_with(keyword)) continue;
    std::string_view rest = line.substr(keyword.size());
    // A bare "import" or "export" with nothing after it makes no module.
    if (rest.empty()) continue;
    const char next = rest.front();
    // Example: "export const x" and "import {a}" count, while "import(", "exports.x" and any
    // indented statement do not, since only the line start is checked.
    if (next == ' ' || next == '\t' || next == '{' || next == '*') return true;
  }
  return false;
}

bool is_declaration_file(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "a.d.ts", "a.d.mts", "a.d.cts", and declaration files for other kinds of file
  // ("styles.d.css.ts").
  for (std::string_view ext : {".ts", ".mts", ".cts"})
    if (name.ends_with(ext)) {
      std::string_view stem = name.substr(0, name.size() - ext.size());
      // Example: "a.d.ts" has stem "a.d", and "styles.d.css.ts" has stem "styles.d.css", which
      // contains ".d.".
      if (stem.ends_with(".d") || stem.find(".d.") != std::string_view::npos) return true;
    }
  return false;
}

// The project's own `references`, as absolute paths: they are not inherited through
// `extends`, and a project that has them reads the referenced projects' outputs.
util::Json references_of(const fs::path& config_path) {
  // Any read or parse failure yields an empty list, so no references are written.
  util::Json out = util::Json::array();
  auto text = util::read_text_file(config_path);
  if (!text) return out;
  auto json = util::parse_json(tsconfig::strip_jsonc(*text));
  if (!json || !json->is_object()) return out;
  auto references = json->find("references");
  if (references == json->end() || !references->is_array()) return out;
  for (const auto& reference : *references) {
    if (!reference.is_object()) continue;
    auto path = reference.find("path");
    if (path == reference.end() || !path->is_string()) continue;
    util::Json copy = reference;
    // Each path is resolved against the original file's directory, since the derived file lives
    // elsewhere; the reference's other keys are copied unchanged.
    copy["path"] = util::path_text((config_path.parent_path() / path->get<std::string>()).lexically_normal());
    out.push_back(std::move(copy));
  }
  return out;
}

// Directories of earlier runs that were stopped before they could remove theirs: any
// older than a tool may run (twice over, and a minute) is no run's any more.
void remove_stale(const fs::path& dir, const ToolLimits& limits) {
  // Example: with a 5-minute tool limit, a directory becomes stale after 11 minutes.
  const auto stale_after = 2 * limits.time + std::chrono::minutes(1);
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = util::path_text(it->path().filename());
    std::error_code entry_ec;
    // Symlinks, non-directories and names not of the prefix-plus-six form are left alone.
    if (!name.starts_with(kDirPrefix) || name.size() != kDirPrefix.size() + 6 || it->is_symlink(entry_ec) ||
        !it->is_directory(entry_ec))
      continue;
    const auto modified = it->last_write_time(entry_ec);
    // Listing and removal errors are ignored, and an entry whose time cannot be read is kept.
    if (!entry_ec && now - modified > stale_after) fs::remove_all(it->path(), entry_ec);
  }
}

}  // namespace

// Declaration files always count, and so does a file with a marker. Any other file counts unless
// some line starts a module statement, because a file without import or export is a script whose
// top-level names are global.
bool declares_globals(std::string_view path, std::string_view text) {
  if (is_declaration_file(path)) return true;
  for (std::string_view marker : kGlobalMarkers)
    if (text.find(marker) != std::string_view::npos) return true;
  for (std::string_view line : util::split_lines(text))
    if (is_module_statement(line)) return false;
  return true;
}

// Turns --showConfig output into root file paths, resolved against the project file's directory.
// Those inside the root become repository-relative; others stay absolute. A missing "files" key
// gives an empty list, and non-string entries are skipped.
std::expected<std::vector<std::string>, std::string> parse_root_files(std::string_view show_config,
                                                                      const std::string& root,
                                                                      const std::string& project) {
  auto json = util::parse_json(show_config);
  if (!json) return std::unexpected("unreadable --showConfig output: " + json.error());
  if (!json->is_object()) return std::unexpected(std::string("--showConfig output is not an object"));
  std::vector<std::string> out;
  auto files = json->find("files");
  if (files == json->end()) return out;
  if (!files->is_array()) return std::unexpected(std::string("--showConfig \"files\" is not a list"));
  const fs::path base = (fs::path(root) / project).parent_path();
  for (const auto& entry : *files) {
    if (!entry.is_string()) continue;
    const fs::path path = (base / entry.get<std::string>()).lexically_normal();
    // The relative part must be non-empty and must not begin with "..", so a path that climbs out
    // of the root is kept absolute.
    if (auto inside = util::strip_prefix(path, root); inside && !inside->empty() && *inside->begin() != "..")
      out.push_back(inside->generic_string());
    else out.push_back(util::path_text(path));
  }
  return out;
}

// Gives the derived configuration, or an empty optional when no given file is a root file of the
// project, or an error text.
std::expected<std::optional<Derived>, std::string> derive(const std::string& root, const std::string& tsc,
                                                          const std::string& project,
                                                          const std::vector<std::string>& files,
                                                          const ToolLimits& limits) {
  const fs::path config_path = util::join(root, project);
  auto own_text = util::read_text_file(config_path);
  if (!own_text) return std::unexpected("cannot read " + project + ": " + own_text.error());
  // `${configDir}` names the directory of the configuration tsc is given, which the
  // derived one would change.
  if (own_text->find("${configDir}") != std::string::npos) return std::unexpected(project + " uses ${configDir}");

  // --showConfig prints the resolved configuration, with extends and include already expanded into
  // the "files" list.
  util::ToolOutput shown = runTool(tsc, {"--showConfig", "-p", util::path_text(config_path)}, root, limits);
  if (!shown.ok()) {
    // The first non-blank line of stdout, or failing that of stderr, is added to the error to
    // carry tsc's reason.
    std::string excerpt = first_nonblank_line(shown.out);
    if (excerpt.empty()) excerpt = first_nonblank_line(shown.err);
    return std::unexpected("tsc --showConfig: " + (shown.started ? shown.status_text() : shown.startError) +
                           (excerpt.empty() ? "" : ": " + excerpt));
  }
  auto roots = parse_root_files(shown.out, root, project);
  if (!roots) return std::unexpected(roots.error());

  const std::set<std::string> wanted(files.begin(), files.end());
  std::vector<std::string> held;
  util::Json listed = util::Json::array();
  for (const auto& file : *roots) {
    const fs::path absolute = util::join(root, file);
    // Changed files are listed whether or not they declare globals, and they are held in the order
    // the project lists them.
    if (wanted.contains(file)) {
      held.push_back(file);
      listed.push_back(util::path_text(absolute));
      continue;
    }
    auto text = util::read_file(absolute);
    // An unreadable file is kept in the list, as a global-declaring one is.
    if (!text || declares_globals(file, *text)) listed.push_back(util::path_text(absolute));
  }
  // None of the change's files are in this project: there is nothing to derive, and this is not an
  // error.
  if (held.empty()) return std::optional<Derived>();

  // The temporary directory goes in the project file's directory, as confine resolves it against
  // the root, and its physical path is used.
  auto place = util::confine(root, config_path.parent_path());
  if (!place) return std::unexpected(place.error());
  // Stale directories are swept before the new one is made, so interrupted runs do not pile up.
  remove_stale(place->physical, limits);
  auto dir = util::ScopedTempDir::create(kDirPrefix, place->physical);
  if (!dir) return std::unexpected("cannot make a directory beside " + project + ": " + dir.error());
  Derived derived{std::move(*dir), {}, std::move(held)};

  util::Json config = util::Json::object();
  // Extending the original keeps all of its compiler options, and only composite is overridden.
  config["extends"] = util::path_text(config_path);
  // A composite project must list every file its program holds; this one lists only
  // the change's.
  config["compilerOptions"] = util::Json{{"composite", false}};
  config["files"] = std::move(listed);
  // An empty include stops the inherited include patterns from adding files beyond those listed.
  config["include"] = util::Json::array();
  // Added only when the project has references of its own.
  if (util::Json references = references_of(config_path); !references.empty())
    config["references"] = std::move(references);
  derived.config = derived.dir.path() / "tsconfig.json";
  // Written with mode 0600 and without flushing to disk.
  if (auto written =
          util::write_file_atomic(derived.config, util::dump_pretty(config) + "\n", 0600, util::Durability::Unflushed);
      !written)
    return std::unexpected(written.error());
  // The caller takes over the temporary directory together with the config path and the held
  // files.
  return std::optional<Derived>(std::move(derived));
}

}  // namespace kestrane::checkers::change_program
