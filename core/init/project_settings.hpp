#pragma once
// The project's own .claude/settings.json, which `init` gives the three agent hook
// entries. A file that is not valid JSON is never rewritten.
#include <expected>
#include <string>
#include <vector>

namespace kestrane::init {

struct HookCommands {
  std::string commit;        // PreToolUse on Bash
  std::string edit;          // PostToolUse on Edit|Write
  std::string sessionStart;  // SessionStart
};

HookCommands hook_commands(const std::string& toolRoot);

// Returns "created", "merged", "already-present" or "invalid-json" (after appending
// the line saying why to `warnings`). A rewritten file is first copied to
// settings.json.bak; the write is atomic and a symbolic link keeps pointing at its target.
std::expected<std::string, std::string> merge_project_settings(const std::string& target, const HookCommands& commands,
                                                               std::vector<std::string>& warnings);

}  // namespace kestrane::init
