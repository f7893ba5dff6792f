#pragma once
// The resolved configuration of one run. Built once by load_config, read-only after.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/rules/pattern.hpp"

namespace kestrane {

struct Config {
  std::string root;                      // repository root
  std::string configDir;                 // directory holding the configuration file
  std::string configPath;                // the configuration file itself
  std::vector<std::string> roots;        // repository-relative directories: entries normalised, patterns expanded
  std::vector<std::string> rootEntries;  // as written ("src" by default)
  std::vector<std::string> warnings;     // what loading dropped (roots outside the repository)
  std::vector<std::string> rootPaths;    // each root joined to `root`
  std::set<std::string> exts;
  std::set<std::string> skipDirs;
  std::string baselinePath;
  std::string suppressionsPath;
  // What gate runs use; the first is the repository's canaries (empty unless the
  // configuration takes the built-in rules from the repository).
  std::vector<std::string> astRuleDirs;
  std::string canaryDir;  // the built-in canaries the self-test runs
  std::vector<std::string> fixtureDirs;
  std::string projectAstRules;  // `astRules` resolved, whether or not the directory exists
  std::set<std::string> fileSeverities;
  std::set<std::string> stagedSeverities;
  // name -> option object, by name. Held by pointer so that this header, which nearly
  // every source includes, does not need the JSON library's full definition.
  std::map<std::string, std::shared_ptr<const nlohmann::json>> checkers;
  std::uint32_t checkerConcurrency = 3;
  // A commit run leaves to CI each checker whose last commit run took longer than this.
  double checkerBudgetSeconds = 3.0;
  // How long one ast-grep scan may run (`astGrepTimeoutSeconds`).
  std::uint32_t astGrepTimeoutSeconds = 120;
  // Resolved rules (see rules/resolve.hpp).
  std::vector<rules::Pattern> rules;
  std::map<std::string, std::string> uxAstSeverity;
  std::set<std::string> uxAstIds;
  // Rule ids of the built-in structural modules that are on (rules/modules.hpp), with
  // the severity the module's setting imposes; none keeps the rule's own.
  std::map<std::string, std::optional<std::string>> moduleAstSeverity;
  std::set<std::string> astDisable;
  // What the configuration switches on, as written: the baseline and stack packs, and
  // the UX sub-modules that are on.
  std::vector<std::string> packs;
  std::vector<std::string> uxModules;
  std::vector<std::string> structuralModules;
};

// Loads and resolves the configuration at `path` (relative to the current directory).
// With `content`, that text is parsed instead of the file's (the staged copy of a
// tracked configuration). Errors are complete messages that begin with "kestrane:".
std::expected<Config, std::string> load_config(const std::string& path,
                                               const std::optional<std::string>& content = std::nullopt);

}  // namespace kestrane
