#pragma once
// Agent hook commands for files a project commits (its .claude/settings.json): they name
// no path of the machine that wrote them and find the hook script when the agent runs
// them, in the kestrane package of the first of: the project's own copy
// (node_modules/kestrane), `kestrane` on PATH, $KESTRANE_BIN. Where none is installed the
// command does nothing and succeeds, and the git hook still guards commits.
#include <string>
#include <string_view>

namespace kestrane::install {

// The one-line shell command that runs `script` ("hooks/commit-hook.sh") of the kestrane
// found at run time. The agents run hook commands with the shell.
std::string run_time_hook_command(std::string_view script);

// True for a command run_time_hook_command wrote (for any script).
bool is_run_time_hook_command(std::string_view command);

}  // namespace kestrane::install
