/*
 * Runs ast-grep over the configured rule directories and merges its matches into a checker's
 * violations. runAstGrep finds the binary, picks the scan targets and writes a temporary
 * sgconfig.yml that names the existing rule directories. It then scans from the project root and
 * reads the JSON output. merge_structural turns the run's messages into notes and filters the
 * violations by the disabled and UX rule settings.
 */
#include "core/checkers/ast_grep.hpp"

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/checkers/ast_grep_output.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"
#include "core/util/temp_dir.hpp"

namespace kestrane::checkers {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPathWarning =
    "ast-grep: using PATH binary (version not pinned — results may differ from CI)";
constexpr std::string_view kNotFound = "ast-grep binary not found (npm i -g @ast-grep/cli) — bucket-B rules SKIPPED";

// The project's pinned ast-grep first; a PATH one only when it answers --version.
std::optional<std::string> find_program(const std::string& root, std::vector<std::string>& messages) {
  // A project-local binary is taken as soon as the entry exists, without being run.
  fs::path local = util::join(root, "node_modules/.bin/ast-grep");
  if (util::entry_exists(local)) return local.string();
  // The PATH binary counts only when the version call exits successfully, and using it adds the
  // unpinned-version warning.
  if (util::run_process({"ast-grep", "--version"}).ok()) {
    messages.emplace_back(kPathWarning);
    return std::string("ast-grep");
  }
  return std::nullopt;
}

bool is_typescript_path(std::string_view path) {
  return (path.size() > 2 && path.ends_with(".ts")) || (path.size() > 3 && path.ends_with(".tsx"));
}

std::vector<std::string> scan_targets(const Config& config, const std::optional<std::vector<std::string>>& files,
                                      bool scanAll) {
  // With no file list the configured roots are scanned. scanAll passes the list through
  // unfiltered; otherwise only .ts and .tsx paths remain.
  if (!files) return config.roots;
  if (scanAll) return *files;
  std::vector<std::string> targets;
  for (const auto& path : *files)
    if (is_typescript_path(path)) targets.push_back(path);
  return targets;
}

std::string sgconfig_text(const std::vector<std::string>& dirs) {
  std::string text = "ruleDirs:\n";
  // Each rule directory is written as given, unquoted, one YAML list item per line.
  for (const auto& dir : dirs) text += "  - " + dir + "\n";
  return text;
}

AstGrepResult failed(std::string message) {
  AstGrepResult result;
  result.ran = false;
  result.messages.push_back("ast-grep failed: " + std::move(message));
  return result;
}

}  // namespace

AstGrepResult runAstGrep(const Config& config, const std::optional<std::vector<std::string>>& files, bool scanAll) {
  AstGrepResult result;
  std::vector<std::string> dirs;
  for (const auto& dir : config.astRuleDirs)
    if (util::entry_exists(dir)) dirs.push_back(dir);
  // With no existing rule directory, nothing is run and no message is added.
  if (dirs.empty()) return result;

  std::optional<std::string> program = find_program(config.root, result.messages);
  if (!program) {
    result.ran = false;
    // Leaves the not-found text as the only message.
    result.messages.assign(1, std::string(kNotFound));
    return result;
  }

  std::vector<std::string> targets = scan_targets(config, files, scanAll);
  // Nothing to scan, for example a file list with no TypeScript files, so it returns without
  // running.
  if (targets.empty()) return result;

  // ast-grep reads its rule directories from a project file; ours lives in a private
  // directory so that nothing is written into the repository.
  auto project = util::ScopedTempDir::create("kestrane-sg-");
  if (!project) return failed(project.error());
  fs::path sgconfig = project->path() / "sgconfig.yml";
  // Mode 0600 makes the file readable and writable only by its owner.
  if (auto written = util::write_file_atomic(sgconfig, sgconfig_text(dirs), 0600); !written)
    return failed(written.error());

  std::vector<std::string> argv{*program, "scan", "--config", sgconfig.string(), "--json"};
  argv.insert(argv.end(), targets.begin(), targets.end());
  util::ProcessOptions options;
  options.cwd = config.root;
  // The exit status is not a verdict: ast-grep exits 1 whenever an error-level rule matches.
  util::ToolOutput output = util::run_process(argv, options);
  // Only a failure to start counts as a failure here; any exit status goes on to the reader.
  if (!output.started) return failed(output.startError);

  // stdout, stderr and the status text all go to read_scan_output, and its messages are appended
  // after any PATH warning.
  ScanReading reading = read_scan_output(output.out, output.err, output.status_text());
  result.violations = std::move(reading.violations);
  result.messages.insert(result.messages.end(), std::make_move_iterator(reading.messages.begin()),
                         std::make_move_iterator(reading.messages.end()));
  return result;
}

void merge_structural(const AstGrepResult& result, const Config& config, std::vector<Violation>& violations,
                      std::vector<std::string>& notes) {
  // A run that did not happen becomes one note with its messages joined by "; ", or no note when
  // there are none.
  if (!result.ran) {
    std::string joined;
    for (const auto& message : result.messages) {
      if (!joined.empty()) joined += "; ";
      joined += message;
    }
    if (!result.messages.empty()) notes.push_back(std::move(joined));
  } else {
    // Messages of a run that happened are noted one by one with an "ast-grep: " prefix.
    for (const auto& message : result.messages) notes.push_back("ast-grep: " + message);
  }

  for (const auto& violation : result.violations) {
    // Disabled rules are dropped first, UX rules included.
    if (config.astDisable.contains(violation.ruleId)) continue;
    // Rules outside the UX set keep the severity ast-grep reported.
    if (!config.uxAstIds.contains(violation.ruleId)) {
      violations.push_back(violation);
      continue;
    }
    // A UX rule speaks only while its sub-module is on, at the sub-module's severity.
    auto severity = config.uxAstSeverity.find(violation.ruleId);
    // A UX rule with no configured severity is dropped.
    if (severity == config.uxAstSeverity.end()) continue;
    Violation kept = violation;
    kept.severity = severity->second;
    violations.push_back(std::move(kept));
  }
}

}  // namespace kestrane::checkers
