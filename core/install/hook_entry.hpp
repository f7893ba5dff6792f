#pragma once
// The hook-entry merge and the settings layout, shared by the agent installer and init
// (for a project's .claude/settings.json).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kestrane::install {

// How an existing hook object is recognised as the one being added: agents accept a
// matching "command" alone; a project file also needs "type": "command".
enum class Presence { Command, TypeAndCommand };

// Adds {"type": "command", "command": command} under doc["hooks"][event], in the entry
// whose "matcher" equals `matcher` (or, without a matcher, in a new entry unless any
// entry of the event already holds it). A "hooks" or event member of another type is
// left alone. True when doc changed.
bool merge_hook_entry(nlohmann::json& doc, std::string_view event, std::optional<std::string_view> matcher,
                      std::string_view command, Presence presence);

// Pretty layout (two-space indentation), members by key, trailing "\n".
std::string settings_text(const nlohmann::json& doc);

}  // namespace kestrane::install
