/*
 * Turns a knip JSON report into dead-code violations and decides whether knip can run for a
 * repository. detect requires a local knip binary and either one of the known config files or a
 * "knip" key in package.json. run calls that binary with the JSON reporter and, when a tool cache
 * directory is available, points knip's cache at a directory keyed by the binary's fingerprint and
 * the config text. parse_report flattens the report into Finding records, unused files first and
 * then each entry's issue kinds, and to_violation maps each one to a high-severity violation,
 * reading source lines through one shared SourceLines cache.
 */
#include "core/checkers/knip.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::knip {
namespace {

// Longest message kept in a violation's snippet, counted in code points by cut_code_points rather
// than in bytes.
constexpr std::size_t kSnippetChars = 90;

// Issue kinds read from each entry, in report order.
constexpr std::array<std::string_view, 6> kIssueKinds{"dependencies", "devDependencies", "unlisted",
                                                      "exports",      "types",           "duplicates"};

// Looked for directly under the repository root: any one existing makes the checker available, and
// the text of each (empty when absent) also feeds the cache key.
constexpr std::array<std::string_view, 4> kConfigFiles{"knip.json", "knip.jsonc", "knip.config.ts", "knip.config.js"};

// Linear lookup of the advice for a finding kind. Any kind without an entry gets the generic text.
// "files" has an entry here although it is not in kIssueKinds, because unused files are collected
// separately.
std::string resolution_for(std::string_view kind) {
  static constexpr std::pair<std::string_view, std::string_view> kResolutions[]{
      {"files", "Delete the unused file (or wire it in if it was meant to be used)."},
      {"exports", "Remove the unused export (or its consumer was deleted by mistake)."},
      {"types", "Remove the unused exported type."},
      {"dependencies", "Uninstall the unused dependency."},
      {"devDependencies", "Uninstall the unused devDependency."},
      {"unlisted", "Add the dependency to package.json (it is imported but unlisted)."},
      {"duplicates", "Deduplicate the export."},
  };
  for (const auto& [k, resolution] : kResolutions)
    if (k == kind) return std::string(resolution);
  return "Fix the knip finding.";
}

const util::Json* member(const util::Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Empty both when the key is missing and when its value is not a string, so callers cannot tell
// those cases apart from an empty name.
std::string string_member(const util::Json& object, std::string_view key) {
  const util::Json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// A non-negative integer that fits a line number; anything else is line 1.
std::uint32_t line_of(const util::Json& element) {
  const util::Json* value = member(element, "line");
  if (value == nullptr) return 1;
  // Both integer kinds are checked. Example: 42 gives 42, while -3, 5000000000 (over UINT32_MAX),
  // a string "42" or a missing key all give 1.
  if (value->is_number_unsigned()) {
    auto n = value->get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (value->is_number_integer()) {
    auto n = value->get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return 1;
}

// Kind and file come from the enclosing entry. An object element supplies its line and name; a
// non-string name, or an element that is not an object, is kept as its compact JSON text so the
// finding is not dropped.
Finding issue_finding(std::string_view kind, const std::string& file, const util::Json& element) {
  Finding f{std::string(kind), file, {}, 1};
  if (element.is_object()) {
    f.line = line_of(element);
    const util::Json* name = member(element, "name");
    f.name = name != nullptr && name->is_string() ? name->get<std::string>() : util::dump_compact(element);
  } else {
    f.name = util::dump_compact(element);
  }
  return f;
}

// File and name both become the path: braced initializers evaluate left to right, so the path is
// copied into file before it is moved into name. Empty paths add nothing.
void add_file(std::vector<Finding>& found, std::string path) {
  if (path.empty()) return;
  Finding f{"files", path, std::move(path), 1};
  found.push_back(std::move(f));
}

// True only if package.json reads, parses and is an object with a top-level knip key; any read or
// parse failure counts as no config.
bool has_knip_key(const std::string& package_json) {
  auto text = util::read_text_file(package_json);
  if (!text) return false;
  auto parsed = util::parse_json(*text);
  return parsed && parsed->is_object() && parsed->contains("knip");
}

}  // namespace

// Three passes in a fixed order: top-level "files" strings, each entry's "files" array, then each
// entry's issue kinds. Nothing is merged, so a path listed in both places yields two findings.
std::vector<Finding> parse_report(const util::Json& report) {
  std::vector<Finding> found;
  if (!report.is_object()) return found;

  if (const util::Json* files = member(report, "files"); files != nullptr && files->is_array()) {
    for (const auto& element : *files)
      if (element.is_string()) add_file(found, element.get<std::string>());
  }

  const util::Json* issues = member(report, "issues");
  // Without an issues array, the top-level files already collected are still returned.
  if (issues == nullptr || !issues->is_array()) return found;

  // Newer knip: an unused file is an entry of its own with "files": [{"name": ...}].
  for (const auto& entry : *issues) {
    if (!entry.is_object()) continue;
    const util::Json* files = member(entry, "files");
    if (files == nullptr || !files->is_array()) continue;
    for (const auto& element : *files) {
      if (element.is_string()) {
        add_file(found, element.get<std::string>());
      } else if (element.is_object()) {
        std::string name = string_member(element, "name");
        // An object without a usable name falls back to the entry's own file; when that is empty
        // too, add_file drops it.
        add_file(found, name.empty() ? string_member(entry, "file") : std::move(name));
      }
    }
  }

  for (const auto& entry : *issues) {
    if (!entry.is_object()) continue;
    // Read once per entry and shared by every kind's findings; empty when missing.
    const std::string file = string_member(entry, "file");
    for (std::string_view kind : kIssueKinds) {
      const util::Json* list = member(entry, kind);
      if (list == nullptr || !list->is_array()) continue;
      for (const auto& element : *list) found.push_back(issue_finding(kind, file, element));
    }
  }
  return found;
}

Violation to_violation(SourceLines& lines, const Finding& finding) {
  const bool is_file = finding.kind == "files";
  // Example: kind "exports" with name "foo" gives "unused exports: foo"; a file finding gives
  // "unused file: " followed by its path.
  const std::string message = is_file ? "unused file: " + finding.name : "unused " + finding.kind + ": " + finding.name;
  Violation v;
  v.ruleId = "knip-" + finding.kind;
  v.severity = "high";
  v.category = "dead-code";
  v.file = finding.file;
  v.line = finding.line;
  // Unused files get no line text, so whole unused files are never read. Other kinds read through
  // the shared cache and get an empty text when the file or line is missing.
  v.lineText = is_file ? std::string() : lines.line(finding.file, finding.line);
  v.snippet = std::string(util::cut_code_points(message, kSnippetChars));
  v.resolution = resolution_for(finding.kind);
  v.engine = "checker:knip";
  return v;
}

Availability detect(const Config& config, const util::Json&) {
  // Its configuration and the plugins it runs (vite, next, ... configs) are the
  // repository's own code, whichever knip program would load them.
  if (path_tools_only()) return {false, "knip loads code from the repository (KESTRANE_PATH_TOOLS_ONLY)"};
  // Checked before the config files, so a configured project with no local knip binary reports the
  // missing binary.
  if (!localBin(config.root, "knip")) return {false, "no local knip binary"};
  for (std::string_view name : kConfigFiles)
    if (util::entry_exists(util::join(config.root, name))) return {true, std::nullopt};
  // package.json is consulted only when none of the config files exists.
  if (has_knip_key(util::join(config.root, "package.json").string())) return {true, std::nullopt};
  return {false, "no knip config"};
}

// Does not recheck path_tools_only or the config. If the binary is no longer found, it returns an
// empty output with no error.
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext&) {
  CheckerOutput out;
  auto program = localBin(config.root, "knip");
  if (!program) return out;
  // The report is parsed as JSON whatever the exit status; --no-exit-code asks knip not to signal
  // findings through that status.
  std::vector<std::string> args{"--reporter", "json", "--no-exit-code"};
  // knip's own cache (each file's analysis, by the file's metadata) in the tool cache,
  // under a key of the tool and its configuration.
  if (auto cache = toolCacheDir(config.root)) {
    // A different binary fingerprint, config text or package.json gives a different key and so a
    // fresh cache location. When toolCacheDir fails, knip runs without --cache.
    std::vector<std::string> parts{"knip", tool_fingerprint(*program)};
    for (std::string_view name : kConfigFiles)
      parts.push_back(util::read_file(util::join(config.root, name)).value_or(""));
    parts.push_back(util::read_file(util::join(config.root, "package.json")).value_or(""));
    args.insert(args.end(),
                {"--cache", "--cache-location", util::path_text(util::join(*cache, "knip-" + cache_key(parts)))});
  }
  auto report = runJsonTool("knip", *program, args, config.root, tool_limits(table));
  // A spawn failure, limit hit or parse failure becomes the checker's only error, with no
  // violations.
  if (!report) {
    out.errors.push_back(std::move(report.error()));
    return out;
  }
  // One SourceLines for the whole report, so each file is read at most once however many findings
  // name it.
  SourceLines lines(config.root);
  for (const auto& finding : parse_report(*report)) out.violations.push_back(to_violation(lines, finding));
  return out;
}

CheckerEntry checker() { return {"knip", detect, run}; }

}  // namespace kestrane::checkers::knip
