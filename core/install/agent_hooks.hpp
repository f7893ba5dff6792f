#pragma once
// Installing, removing and reporting the gate's hooks in the settings files of
// the coding agents a person uses (Claude Code, Codex).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::install {

struct AgentResult {
  std::string id;
  std::string label;
  std::string state;
  std::string settingsPath;
};

// nullopt: every known agent; otherwise the agent ids to act on.
using AgentFilter = std::optional<std::vector<std::string>>;

std::vector<AgentResult> install_agent_hooks(const std::string& home, const std::string& toolRoot,
                                             const AgentFilter& filter);

// How an existing hook entry is recognised as already present.
enum class Presence { Command, TypeAndCommand };

// Adds one hook entry under doc["hooks"][event]; true when doc changed.
bool merge_hook_entry(nlohmann::json& doc, std::string_view event, std::optional<std::string_view> matcher,
                      std::string_view command, Presence presence);

// Pretty layout, members ordered by key, trailing "\n".
std::string settings_text(const nlohmann::json& doc);

}  // namespace kestrane::install
