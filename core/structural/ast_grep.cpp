#include "core/structural/ast_grep.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/rules/modules.hpp"
#include "core/structural/ast_grep_output.hpp"
#include "core/structural/ast_grep_tree.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"
#include "core/util/programs.hpp"
#include "core/util/temp_dir.hpp"
#include "core/util/text.hpp"

namespace kestrane::structural {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPathWarning =
    "ast-grep: using PATH binary (version not pinned — results may differ from CI)";
constexpr std::size_t kScanOutputLimit = std::size_t{256} << 20;
constexpr std::string_view kNotFound = "ast-grep binary not found (npm i -g @ast-grep/cli) — bucket-B rules SKIPPED";

// The project's pinned ast-grep first (never in PATH-only mode), else the first one in an
// absolute PATH directory. Found by looking, not by running it: the scan is the run's
// one ast-grep process, and a program that cannot scan says so there.
std::optional<std::string> find_program(const std::string& root, std::vector<std::string>& messages) {
  if (auto local = util::localBin(root, "ast-grep")) {
    // Absolute, since a copied scan runs in another directory.
    std::error_code ec;
    fs::path absolute = fs::absolute(*local, ec);
    return ec ? *local : absolute.string();
  }
  if (auto found = util::path_program("ast-grep")) {
    messages.emplace_back(kPathWarning);
    return found;
  }
  return std::nullopt;
}

bool is_typescript_path(std::string_view path) {
  return (path.size() > 2 && path.ends_with(".ts")) ||
         (path.size() > 3 && (path.ends_with(".tsx") || path.ends_with(".mts") || path.ends_with(".cts")));
}

// The file extensions ast-grep gives to a rule language (its built-in mapping), for the
// names the rules here use; nullopt for any other name.
std::optional<std::vector<std::string_view>> language_extensions(std::string name) {
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "typescript" || name == "ts") return std::vector<std::string_view>{".ts", ".cts", ".mts"};
  if (name == "tsx") return std::vector<std::string_view>{".tsx"};
  if (name == "javascript" || name == "js" || name == "jsx")
    return std::vector<std::string_view>{".js", ".cjs", ".mjs", ".jsx"};
  return std::nullopt;
}

// What the rule files under `dirs` say about the files they match, read from their text.
struct RuleSurvey {
  // The extensions their languages cover, from each file's top-level `language:` lines;
  // every extension when a rule file cannot be read or names a language, or has none,
  // that is not known here: ast-grep then decides, as before.
  std::set<std::string> extensions;
  bool every_extension = false;
  // Whether a rule may match on the path (`files`, `ignores`): the copies must then keep
  // the repository's names. Any such word outside a comment line counts.
  bool path_globs = false;
};

RuleSurvey survey_rules(const std::vector<std::string>& dirs) {
  RuleSurvey survey;
  auto unknown = [&] {
    survey.every_extension = true;
    survey.path_globs = true;
    return survey;
  };
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& file = it->path();
      if (!it->is_regular_file(ec) || (file.extension() != ".yml" && file.extension() != ".yaml")) continue;
      auto text = util::read_text_file(file);
      if (!text) return unknown();
      bool named = false;
      for (std::string_view line : util::split_lines(*text)) {
        if (util::trim(line).starts_with('#')) continue;
        if (line.find("files") != std::string_view::npos || line.find("ignores") != std::string_view::npos)
          survey.path_globs = true;
        if (!line.starts_with("language:")) continue;
        std::string_view value = util::trim(line.substr(9));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
          value = value.substr(1, value.size() - 2);
        auto extensions = language_extensions(std::string(value));
        if (!extensions) survey.every_extension = true;
        else survey.extensions.insert(extensions->begin(), extensions->end());
        named = true;
      }
      if (!named) survey.every_extension = true;
    }
    if (ec) return unknown();
  }
  return survey;
}

std::vector<std::string> scan_targets(const Config& config, const std::optional<std::vector<std::string>>& files,
                                      bool scanAll, const RuleSurvey& survey) {
  if (!files) return config.roots;
  if (scanAll) return *files;
  // A file no rule's language covers is one ast-grep would pass over: it is not handed
  // over, and when no file is left ast-grep is not started at all.
  std::vector<std::string> targets;
  for (const auto& path : *files) {
    if (!is_typescript_path(path)) continue;
    if (!survey.every_extension &&
        std::ranges::none_of(survey.extensions, [&](const std::string& ext) { return path.ends_with(ext); }))
      continue;
    targets.push_back(path);
  }
  return targets;
}

std::string sgconfig_text(const std::vector<std::string>& dirs) {
  std::string text = "ruleDirs:\n";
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

AstGrepResult runAstGrep(const Config& config, const std::optional<std::vector<std::string>>& files, bool scanAll,
                         util::TextSource* content) {
  AstGrepResult result;
  std::vector<std::string> dirs;
  for (const auto& dir : config.astRuleDirs)
    if (util::entry_exists(dir)) dirs.push_back(dir);
  if (dirs.empty()) return result;

  // Nothing to scan looks for no program and says nothing.
  // A full scan hands ast-grep the roots and reads no rule file here.
  const RuleSurvey survey = files ? survey_rules(dirs) : RuleSurvey{};
  std::vector<std::string> targets = scan_targets(config, files, scanAll, survey);
  if (targets.empty()) return result;

  std::optional<std::string> program = find_program(config.root, result.messages);
  if (!program) {
    result.ran = false;
    result.messages.assign(1, std::string(kNotFound));
    return result;
  }

  // ast-grep reads its rule directories from a project file; ours lives in a private
  // directory so that nothing is written into the repository.
  auto project = util::ScopedTempDir::create("kestrane-sg-");
  if (!project) return failed(project.error());
  fs::path sgconfig = project->path() / "sgconfig.yml";
  // A private file that lives for one run: no wait for the disk.
  if (auto written = util::write_file_atomic(sgconfig, sgconfig_text(dirs), 0600, util::Durability::Unflushed);
      !written)
    return failed(written.error());

  util::ProcessOptions options;
  options.cwd = config.root;
  std::vector<std::string> arguments = std::move(targets);
  std::map<std::string, std::string> origin;
  // ast-grep aborts on an argument that is not UTF-8: such a file is scanned from a copy.
  std::optional<util::DirectoryFiles> worktree;
  if (files && !content && !scanAll &&
      !std::ranges::all_of(arguments, [](const std::string& path) { return util::is_valid_utf8(path); })) {
    worktree.emplace(config.root);
    content = &*worktree;
  }
  if (files && content) {
    // The copies keep the repository-relative names when a rule may match on them; the
    // reported paths are mapped back to the repository's either way.
    fs::path tree = project->path() / "tree";
    ScanTree written =
        write_scan_tree(tree, arguments, *content, survey.path_globs ? TreeLayout::Repository : TreeLayout::Flat);
    result.messages.insert(result.messages.end(), std::make_move_iterator(written.messages.begin()),
                           std::make_move_iterator(written.messages.end()));
    if (written.names.empty()) return result;
    arguments = std::move(written.names);
    origin = std::move(written.origin);
    options.cwd = tree.string();
  }

  // "--": a name may begin with a dash.
  std::vector<std::string> argv{*program, "scan", "--config", sgconfig.string(), "--json", "--"};
  argv.insert(argv.end(), std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
  // The exit status is not a verdict: ast-grep exits 1 whenever an error-level rule matches.
  // A scan that hangs or floods is stopped; the other engines' verdict stands.
  options.timeLimit = std::chrono::seconds(config.astGrepTimeoutSeconds);
  options.outputLimit = kScanOutputLimit;
  util::ToolOutput output = util::run_process(argv, options);
  if (!output.started) return failed(output.startError);
  if (output.limitHit) return failed(output.status_text());

  ScanReading reading = read_scan_output(output.out, output.err, output.status_text());
  result.violations = std::move(reading.violations);
  result.messages.insert(result.messages.end(), std::make_move_iterator(reading.messages.begin()),
                         std::make_move_iterator(reading.messages.end()));
  for (auto& violation : result.violations) {
    auto it = origin.find(violation.file);
    if (it != origin.end()) violation.file = it->second;
  }
  return result;
}

void merge_structural(const AstGrepResult& result, const Config& config, std::vector<Violation>& violations,
                      std::vector<std::string>& notes) {
  if (!result.ran) {
    std::string joined;
    for (const auto& message : result.messages) {
      if (!joined.empty()) joined += "; ";
      joined += message;
    }
    if (!result.messages.empty()) notes.push_back(std::move(joined));
  } else {
    for (const auto& message : result.messages) notes.push_back("ast-grep: " + message);
  }

  std::set<std::tuple<std::string_view, std::string_view, std::uint32_t>> module_hits;
  for (const auto& violation : result.violations) {
    if (config.astDisable.contains(violation.ruleId)) continue;
    const bool test_file = rules::is_test_path(violation.file);
    if (const rules::AstModule* module = rules::ast_module_of(violation.ruleId)) {
      // A module's rule speaks while the module is on, on the files it judges (test files
      // for the tests module, the others everywhere else), once per line.
      auto setting = config.moduleAstSeverity.find(violation.ruleId);
      if (setting == config.moduleAstSeverity.end() || module->testsOnly != test_file) continue;
      if (!module_hits.emplace(violation.ruleId, violation.file, violation.line).second) continue;
      Violation kept = violation;
      if (setting->second) kept.severity = *setting->second;
      violations.push_back(std::move(kept));
      continue;
    }
    // Test files get the test and secret rules; every other structural rule stays off there.
    if (test_file) continue;
    if (!config.uxAstIds.contains(violation.ruleId)) {
      violations.push_back(violation);
      continue;
    }
    // A UX rule speaks only while its sub-module is on, at the sub-module's severity.
    auto severity = config.uxAstSeverity.find(violation.ruleId);
    if (severity == config.uxAstSeverity.end()) continue;
    Violation kept = violation;
    kept.severity = severity->second;
    violations.push_back(std::move(kept));
  }
}

}  // namespace kestrane::structural
