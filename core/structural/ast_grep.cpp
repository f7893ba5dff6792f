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
#include "core/structural/module_rules.hpp"
#include "core/structural/rule_conditions.hpp"
#include "core/tool_root.hpp"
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

// Where the rules of the modules that are on live (directory -> module name): the
// configuration takes a module's directory from the tool root, or from the repository
// when it uses the repository's own copies.
std::map<std::string, std::string> module_directories(const Config& config) {
  std::map<std::string, std::string> out;
  for (const auto& module : rules::ast_modules()) {
    if (std::ranges::find(config.structuralModules, module.name) == config.structuralModules.end()) continue;
    for (const std::string& base : {tool_root(), config.root})
      if (!base.empty()) out.emplace(util::path_text(util::join(base, module.dir)), std::string(module.name));
  }
  return out;
}

bool covered(const RuleSurvey& survey, const std::string& path) {
  return survey.every_extension ||
         std::ranges::any_of(survey.extensions, [&](const std::string& ext) { return path.ends_with(ext); });
}

// The texts read to choose the module rules, handed on to the scan's copies so that
// nothing is read twice; any other path is read from `inner`.
class ReadTexts final : public util::TextSource {
 public:
  explicit ReadTexts(util::TextSource& inner) : inner_(inner) {}
  std::map<std::string, std::string> texts;
  std::optional<std::string> read(const std::string& path) override {
    auto it = texts.find(path);
    if (it != texts.end()) return it->second;
    return inner_.read(path);
  }

 private:
  util::TextSource& inner_;
};

// What a scan hands ast-grep: the files and, for each module rule it needs, the dialects.
struct ScanPlan {
  std::vector<std::string> targets;
  std::map<std::string, std::set<Dialect>> wanted;
  // TypeScript files whose copies are named .tsx, so that ast-grep parses them as Tsx and
  // the run needs one dialect of each rule: only where the scan reads copies and no
  // other rule directory judges TypeScript (parses_as_tsx).
  std::set<std::string> asTsx;
};

// A full scan (or the self-test's) needs every module rule in both dialects, and the
// targets it was given. A gate run's file is handed over when a rule of the other
// directories covers its extension or a module rule has a chance in its text (those
// rules are then loaded for its dialect): a file no rule's language covers, or whose
// text rules every module rule out, is one ast-grep would find nothing in.
ScanPlan plan_scan(const Config& config, const std::optional<std::vector<std::string>>& files, bool scanAll,
                   const RuleSurvey& survey, const std::vector<ModuleRule>& module_rules, util::TextSource& texts,
                   ReadTexts* kept, bool tsx_copies) {
  ScanPlan plan;
  std::vector<std::string_view> ids[2];  // the rules that judge other files, and test files
  for (const auto& rule : module_rules) {
    if (config.astDisable.contains(rule.id)) continue;
    ids[rule.testsOnly ? 1 : 0].push_back(rule.id);
  }
  if (!files || scanAll) {
    plan.targets = files ? *files : config.roots;
    for (const auto& group : ids)
      for (auto id : group) plan.wanted[std::string(id)] = {Dialect::TypeScript, Dialect::Tsx};
    return plan;
  }
  for (const auto& path : *files) {
    if (!is_typescript_path(path)) continue;
    bool needed = covered(survey, path);
    const auto& candidates = ids[rules::is_test_path(path) ? 1 : 0];
    if (!candidates.empty()) {
      auto text = texts.read(path);
      // A text that cannot be read here is left to the scan, which says why.
      std::vector<std::string_view> chances = text ? rules_with_a_chance(*text, candidates) : candidates;
      Dialect dialect = dialect_of(path);
      if (tsx_copies && dialect == Dialect::TypeScript && !chances.empty() && text && parses_as_tsx(*text)) {
        dialect = Dialect::Tsx;
        plan.asTsx.insert(path);
      }
      for (auto id : chances) plan.wanted[std::string(id)].insert(dialect);
      needed = needed || !chances.empty();
      if (text && kept && needed) kept->texts.emplace(path, std::move(*text));
    }
    if (needed) plan.targets.push_back(path);
  }
  return plan;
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
  std::map<std::string, std::string> module_dirs;
  const std::map<std::string, std::string> known_module_dirs = module_directories(config);
  for (const auto& dir : config.astRuleDirs) {
    if (!util::entry_exists(dir)) continue;
    if (auto module = known_module_dirs.find(dir); module != known_module_dirs.end())
      module_dirs.emplace(dir, module->second);
    else dirs.push_back(dir);
  }
  if (dirs.empty() && module_dirs.empty()) return result;
  auto module_rules = read_module_rules(module_dirs);
  if (!module_rules) return failed(module_rules.error());

  // Nothing to scan looks for no program and says nothing.
  // A full scan hands ast-grep the roots and reads no rule file but the modules' here.
  const RuleSurvey survey = files ? survey_rules(dirs) : RuleSurvey{};
  std::optional<util::DirectoryFiles> worktree_texts;
  std::optional<ReadTexts> kept;
  if (content) kept.emplace(*content);
  else worktree_texts.emplace(config.root);
  util::TextSource& texts = content ? static_cast<util::TextSource&>(*kept) : *worktree_texts;
  // Copies are written for a commit's content, side by side unless a rule matches on paths.
  const bool judges_typescript =
      survey.every_extension ||
      std::ranges::any_of(survey.extensions, [](const std::string& ext) { return ext != ".tsx"; });
  const bool tsx_copies = kept && files && !scanAll && !survey.path_globs && !judges_typescript;
  ScanPlan plan = plan_scan(config, files, scanAll, survey, *module_rules, texts, kept ? &*kept : nullptr, tsx_copies);
  std::vector<std::string> targets = std::move(plan.targets);
  const std::string rule_set = render_rule_set(*module_rules, plan.wanted);
  if (targets.empty() || (dirs.empty() && rule_set.empty())) return result;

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
  // The module rules this run needs, in a directory of their own.
  if (!rule_set.empty()) {
    const fs::path module_dir = project->path() / "modules";
    std::error_code ec;
    if (!fs::create_directory(module_dir, ec) || ec)
      return failed("could not create " + module_dir.string() + ": " + ec.message());
    // Private files that live for one run: no wait for the disk.
    if (auto written = util::write_file_atomic(module_dir / "rules.yml", rule_set, 0600, util::Durability::Unflushed);
        !written)
      return failed(written.error());
    dirs.insert(dirs.begin(), module_dir.string());
  }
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
    util::TextSource& source = kept ? static_cast<util::TextSource&>(*kept) : *content;
    ScanTree written = write_scan_tree(tree, arguments, source,
                                       survey.path_globs ? TreeLayout::Repository : TreeLayout::Flat, plan.asTsx);
    result.messages.insert(result.messages.end(), std::make_move_iterator(written.messages.begin()),
                           std::make_move_iterator(written.messages.end()));
    if (written.names.empty()) return result;
    arguments = std::move(written.names);
    origin = std::move(written.origin);
    options.cwd = tree.string();
  }

  // "--": a name may begin with a dash.
  std::vector<std::string> argv{*program, "scan", "--config", sgconfig.string(), "--json=compact", "--"};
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
  // A TypeScript file read as Tsx answers for the module rules only: the other
  // directories' Tsx rules would not have judged it.
  std::erase_if(result.violations, [&](const Violation& v) {
    return plan.asTsx.contains(v.file) && rules::ast_module_of(v.ruleId) == nullptr;
  });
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
