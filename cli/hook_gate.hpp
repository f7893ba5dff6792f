#pragma once
// What the agent hooks share: the event read from standard input, where the agent works,
// and the gate run in process with its verdict turned into the agents' statuses.
#include <ostream>
#include <string>

#include "cli/dispatch.hpp"
#include "core/install/hook_event.hpp"

namespace kestrane::cli {

// The agents' statuses: 0 lets the call through silently, 2 blocks it (or tells the model)
// with standard error fed back to the model, any other is shown to the person only.
inline constexpr int kHookAllow = 0;
inline constexpr int kHookPerson = 1;
inline constexpr int kHookBlock = 2;

// The event's "cwd", else $CLAUDE_PROJECT_DIR, else the working directory.
std::string event_dir(const install::HookEvent& event);

// Runs the gate with `gateArgs` (after the program name) in `top` and ends the hook's
// decision: clean → allow, silently; blocked → block, the report (without colours) on
// `err`; no verdict (a configuration or usage error) → the message for the person; a
// fault inside the run → block, since a gate that cannot run is no pass.
int hook_gate(const std::string& top, const Args& gateArgs, std::ostream& err, const std::string& home);

Outcome hook_session_start(const install::HookEvent& event, std::ostream& err, const std::string& home);
Outcome hook_stop(const install::HookEvent& event, std::ostream& err, const std::string& home);

}  // namespace kestrane::cli
