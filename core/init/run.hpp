#pragma once
// `init`: detect the stack, scaffold .kestrane, install the git hook, the skills and the
// agent hooks, and merge the project's .claude/settings.json.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/init/detect_stack.hpp"
#include "core/install/agent_hooks.hpp"

namespace kestrane::init {

// What init did, for the summary the command prints.
struct InitSummary {
  DetectedStack stack;
  bool configExisted = false;  // an existing config.toml was kept
  std::string kdir;            // the .kestrane directory as shown
  std::string configPath;      // its config.toml as shown
  std::string hookWord;        // the pre-commit hook's status
  std::vector<install::AgentResult> agents;
  std::string settingsStatus;         // the project settings merge's status
  std::string installCommand;         // adds what package.json lacks of kestrane and its tools
  std::vector<std::string> warnings;  // complete lines, shown before the summary
  // When the configuration was kept: what it holds (roots as written, checker names) and
  // the detected checkers it does not enable. Empty when it could not be read.
  std::optional<std::vector<std::string>> preservedRoots;
  std::vector<std::string> preservedCheckers;
  std::vector<std::string> notEnabled;
};

// The project settings status when no agent tool asks for .claude/settings.json.
inline constexpr std::string_view kSettingsSkipped =
    "skipped — no agent tool detected; `kestrane init --agent-settings` writes it";

// The summary, or why init failed (shown after "kestrane: init failed: "). The project's
// .claude/settings.json is written when `askedForSettings` or an agent tool wants it.
std::expected<InitSummary, std::string> run_init(const std::string& target, const std::string& home,
                                                 bool askedForSettings = false);

}  // namespace kestrane::init
