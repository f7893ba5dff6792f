#pragma once
// Turns the configuration's pack selections into the rule set of one run.
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/rules/pattern.hpp"

namespace kestrane::rules {

// The value of one `ux` entry: true/false, a text, or any other TOML type.
struct UxSetting {
  enum class Kind { Bool, Text, Other } kind = Kind::Other;
  bool flag = false;
  std::string text;
};

struct RuleSelection {
  std::vector<std::string> baseline;
  std::vector<std::string> stack;
  std::vector<std::string> projectRules;        // the `rules` key; must be empty
  std::map<std::string, UxSetting> ux;          // ordered by name
  std::map<std::string, UxSetting> structural;  // built-in structural modules, by name
  std::optional<std::string> astRules;
  std::vector<std::string> astDisable;
  std::optional<std::string> fixtures;
  // `builtinRulesFromRepository`: the built-in rule and fixture directories are taken
  // from the repository's own rules/ when it has them (kestrane's own repository, or a
  // customised copy). Off, a repository's copy is never read: a stranger's could replace
  // the rules with ones that never match.
  bool repositoryBuiltins = false;
};

struct ResolvedRules {
  std::vector<Pattern> rules;            // at most one per id; order carries no meaning
  std::vector<std::string> astRuleDirs;  // the first is the repository's rules/baseline/ast
  std::string canaryDir;                 // the built-in canaries the self-test runs
  std::map<std::string, std::string> uxAstSeverity;
  std::set<std::string> uxAstIds;
  // The rule ids of the structural modules that are on, with the severity their setting
  // imposes (none for `true`: each rule keeps the severity its file gives).
  std::map<std::string, std::optional<std::string>> moduleAstSeverity;
  std::set<std::string> astDisable;
  std::vector<std::string> fixtureDirs;
  // The project's own rule directory as the configuration names it (`astRules`), whether
  // or not it exists yet: a person's to change, like the configuration.
  std::string projectAstRules;
};

// Errors are complete messages beginning with "kestrane:". The built-in directories
// (rules/ux/ast, rules/baseline/fixtures, and the canaries in rules/baseline/ast) are
// taken below `toolRoot` (the installed ones); with `repositoryBuiltins`, below `root`
// where they exist there; without a tool root, below `root`. Gate runs use the canaries
// only from `root` and only with `repositoryBuiltins` (otherwise the first rule
// directory is an empty placeholder).
std::expected<ResolvedRules, std::string> resolve_rules(const RuleSelection& selection, const std::string& configDir,
                                                        const std::string& root, const std::string& toolRoot = {});

}  // namespace kestrane::rules
