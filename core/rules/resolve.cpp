/*
 * Builds the rule set of a run from a selection. Named baseline and stack packs are copied in,
 * then the regex rules of each enabled UX sub-module with its severity. check_rule checks and
 * compiles each of these rules, and deduplicate lets later rules with the same id replace earlier
 * ones. Structural modules and UX ast ids only record severities. The ast rule, canary and fixture
 * directories are chosen between the repository's own copies and the tool root.
 */
#include "core/rules/resolve.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "core/regex/engine.hpp"
#include "core/rules/modules.hpp"
#include "core/rules/packs.hpp"
#include "core/rules/resolve_documents.hpp"
#include "core/util/paths.hpp"

namespace kestrane::rules {
namespace {

namespace fs = std::filesystem;

// Names in ascending byte order (the maps are ordered that way), joined by ", ".
template <typename Map>
std::string known_names(const Map& document) {
  std::string out;
  for (const auto& [name, value] : document) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Proves a rule usable: its four required texts are non-empty and its pattern compiles.
// The compiled pattern stays with the rule, so that the run never compiles it again.
std::expected<void, std::string> check_rule(Pattern& rule) {
  // Checked in this order, so an empty id is reported first, with "?" in place of the id.
  const std::pair<const char*, const std::string*> required[] = {
      {"id", &rule.id}, {"severity", &rule.severity}, {"pattern", &rule.pattern}, {"resolution", &rule.resolution}};
  for (const auto& [field, value] : required) {
    if (value->empty())
      return std::unexpected("kestrane: rule missing \"" + std::string(field) +
                             "\" (id=" + (rule.id.empty() ? std::string("?") : rule.id) + ")");
  }
  auto compiled = regex::compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
  if (!compiled) return std::unexpected("kestrane: bad regex: " + compiled.error());
  rule.compiled = std::make_shared<const regex::CompiledPattern>(std::move(*compiled));
  return {};
}

// The first unknown name or failing rule ends the call. Rules pushed before then stay in out, and
// the caller drops them along with the error.
std::expected<void, std::string> take_packs(const std::vector<std::string>& names, const PackMap& document,
                                            std::string_view kind, std::vector<Pattern>& out) {
  for (const auto& name : names) {
    auto pack = document.find(name);
    if (pack == document.end())
      return std::unexpected("kestrane: unknown " + std::string(kind) + " pack \"" + name +
                             "\" (known: " + known_names(document) + ")");
    // Taken by copy: check_rule stores the compiled pattern in the copy, leaving the document's
    // record as read.
    for (Pattern rule : pack->second) {
      if (auto checked = check_rule(rule); !checked)
        return std::unexpected(checked.error() + " (from " + std::string(kind) + ":" + name + ")");
      out.push_back(std::move(rule));
    }
  }
  return {};
}

// The severity a `ux` value gives a sub-module; nullopt switches it off.
std::optional<std::string> ux_severity(const UxSetting& setting, const UxPack& pack) {
  // For example true gives the pack's default and false switches it off. "advisory" or "report"
  // gives "medium", and any other text such as "high" is used as given.
  switch (setting.kind) {
    case UxSetting::Kind::Bool: return setting.flag ? std::optional<std::string>(pack.defaultSeverity) : std::nullopt;
    case UxSetting::Kind::Text:
      if (setting.text == "advisory" || setting.text == "report") return std::string("medium");
      return setting.text;
    case UxSetting::Kind::Other: break;
  }
  return std::nullopt;
}

// Later rules replace earlier ones with the same id, keeping the first one's place.
std::vector<Pattern> deduplicate(std::vector<Pattern> rules) {
  // For example [a from baseline, b, a from ux] gives [a from ux, b]: slot keeps the index of each
  // id's first place.
  std::vector<Pattern> out;
  std::unordered_map<std::string, std::size_t> slot;
  for (auto& rule : rules) {
    auto [it, inserted] = slot.try_emplace(rule.id, out.size());
    if (inserted) out.push_back(std::move(rule));
    else out[it->second] = std::move(rule);
  }
  return out;
}

bool is_existing_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::expected<ResolvedRules, std::string> resolve_rules_with(const PackDocuments& documents,
                                                             const RuleSelection& selection,
                                                             const std::string& configDir, const std::string& root,
                                                             const std::string& toolRoot) {
  std::vector<Pattern> working;
  // Baseline, then stack, then UX rules enter working in that order, so for a shared id the later
  // source's rule wins in deduplicate.
  if (auto taken = take_packs(selection.baseline, documents.baseline, "baseline", working); !taken)
    return std::unexpected(taken.error());
  if (auto taken = take_packs(selection.stack, documents.stack, "stack", working); !taken)
    return std::unexpected(taken.error());

  if (!selection.projectRules.empty())
    return std::unexpected("kestrane: project rule pack \"" + selection.projectRules.front() +
                           "\" cannot be loaded by the native TOML resolver (PHASE-2: project rule packs)");

  ResolvedRules resolved;
  const UxMap& ux = documents.ux;
  bool ux_ast_needed = false;
  for (const auto& [name, setting] : selection.ux) {
    auto pack = ux.find(name);
    // The name is checked before the setting, so an unknown sub-module is an error even when
    // switched off.
    if (pack == ux.end())
      return std::unexpected("kestrane: unknown ux sub-module \"" + name + "\" (known: " + known_names(ux) + ")");
    auto severity = ux_severity(setting, pack->second);
    // A switched-off sub-module contributes neither regex rules nor ast severities.
    if (!severity) continue;
    for (const auto& rule : pack->second.regex) {
      Pattern copy = rule;
      copy.severity = *severity;
      if (auto checked = check_rule(copy); !checked)
        return std::unexpected(checked.error() + " (from ux:" + name + ")");
      working.push_back(std::move(copy));
    }
    for (const auto& id : pack->second.astIds) {
      // If two sub-modules list the same ast id, the one iterated later sets its severity.
      resolved.uxAstSeverity[id] = *severity;
      ux_ast_needed = true;
    }
  }

  std::vector<std::string_view> module_dirs;
  for (const auto& [name, setting] : selection.structural) {
    const auto modules = ast_modules();
    auto module = std::ranges::find(modules, name, &AstModule::name);
    if (module == modules.end()) {
      std::string known;
      for (const auto& m : modules) known += (known.empty() ? "" : ", ") + std::string(m.name);
      return std::unexpected("kestrane: unknown structural module \"" + name + "\" (known: " + known + ")");
    }
    // Unlike UX, true stores no severity (nullopt) for the module's ids, while a text stores
    // itself or "medium".
    if (setting.kind == UxSetting::Kind::Other || (setting.kind == UxSetting::Kind::Bool && !setting.flag)) continue;
    std::optional<std::string> severity;
    if (setting.kind == UxSetting::Kind::Text)
      severity = setting.text == "advisory" || setting.text == "report" ? std::string("medium") : setting.text;
    for (auto id : module->ids) resolved.moduleAstSeverity[std::string(id)] = severity;
    module_dirs.push_back(module->dir);
  }

  resolved.rules = deduplicate(std::move(working));

  const fs::path root_path(root);
  const fs::path config_dir(configDir);
  // Repository copies are candidates when the selection asks for them or when there is no tool
  // root to fall back on.
  const bool own_copies = selection.repositoryBuiltins || toolRoot.empty();
  // For example, with root "/r", toolRoot "/t" and own copies allowed, "rules/ux/ast" gives
  // "/r/rules/ux/ast" if that directory exists and "/t/rules/ux/ast" otherwise. With toolRoot
  // empty, the path is always under root.
  const auto builtin = [&](std::string_view relative) {
    const fs::path own = util::join(root_path, relative);
    if (toolRoot.empty() || (own_copies && is_existing_directory(own))) return util::path_text(own);
    return util::path_text(util::join(fs::path(toolRoot), relative));
  };
  // The canaries can fire only on the self-test's fixtures: a gate run uses them where
  // the repository has its own copy and says so (as kestrane's does), the self-test
  // wherever they are.
  resolved.canaryDir = builtin("rules/baseline/ast");
  // This first slot is always pushed. It is an empty string unless own copies are allowed, and in
  // that case the directory's existence is not checked.
  resolved.astRuleDirs.push_back(own_copies ? util::path_text(util::join(root_path, "rules/baseline/ast"))
                                            : std::string());
  if (selection.astRules) {
    // Taken relative to the config directory. The path is recorded even when missing, but only an
    // existing directory joins astRuleDirs.
    fs::path project = util::join(config_dir, *selection.astRules);
    resolved.projectAstRules = util::path_text(project);
    if (is_existing_directory(project)) resolved.astRuleDirs.push_back(util::path_text(project));
  }
  // Added only when an enabled sub-module lists ast ids.
  if (ux_ast_needed) resolved.astRuleDirs.push_back(builtin("rules/ux/ast"));
  for (auto dir : module_dirs) resolved.astRuleDirs.push_back(builtin(dir));

  resolved.fixtureDirs.push_back(builtin("rules/baseline/fixtures"));
  // Selected fixtures are taken relative to the config directory, with no existence check.
  if (selection.fixtures) resolved.fixtureDirs.push_back(util::path_text(util::join(config_dir, *selection.fixtures)));

  resolved.astDisable.insert(selection.astDisable.begin(), selection.astDisable.end());
  // Collected from every sub-module in the document, whether selected or not.
  for (const auto& [name, pack] : ux) resolved.uxAstIds.insert(pack.astIds.begin(), pack.astIds.end());
  return resolved;
}

std::expected<ResolvedRules, std::string> resolve_rules(const RuleSelection& selection, const std::string& configDir,
                                                        const std::string& root, const std::string& toolRoot) {
  return resolve_rules_with(PackDocuments{read_baseline_packs(), read_stack_packs(), read_ux_packs()}, selection,
                            configDir, root, toolRoot);
}

}  // namespace kestrane::rules
