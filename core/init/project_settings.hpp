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
  std::string stop;          // Stop: the session's commits checked as CI checks them
};

// The file is committed and shared, so its commands find kestrane when the agent runs
// them (install::run_time_hook_command) rather than naming this machine's tool root.
HookCommands hook_commands();

// Whether init writes the file: Claude Code (or cursor-agent, which reads it) is on this
// machine, the project already has a .claude directory, or the person asked for it.
bool wants_project_settings(const std::string& target, bool asked);

// Returns "created", "merged", "already-present" or "invalid-json" (after appending
// the line saying why to `warnings`). Entries an earlier init wrote with this machine's
// tool root (`toolRoot`) are replaced. A rewritten file is first copied to
// settings.json.bak; the write is atomic and a symbolic link keeps pointing at its target.
std::expected<std::string, std::string> merge_project_settings(const std::string& target, const HookCommands& commands,
                                                               const std::string& toolRoot,
                                                               std::vector<std::string>& warnings);

}  // namespace kestrane::init
