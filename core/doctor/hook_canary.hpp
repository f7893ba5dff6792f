#pragma once
// Whether a pre-commit hook really stops a commit: the hook is run, as git runs it, for a
// commit of a known violation in a scratch repository of its own, so that neither the
// user's repository, its index and logs, nor the user's incident log are touched. Used
// by `doctor` and by the agents' session-start check.
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::doctor {

// The body of NAME="..." at the start of a line of a hook, unescaped as the shell reads a
// double-quoted string; nullopt when there is none.
std::optional<std::string> hook_assignment(std::string_view text, std::string_view name);

// The block install-hooks would write for the block found in `hook_text` (the portable
// one, or one for the same launcher and node), compared with it: nullopt when they are
// the same, else why not.
std::optional<std::string> hook_block_differs(const std::string& hook_text);

// Runs the executable hook at `hook` with the scratch repository as its working directory
// and HOME, within 60 s; the scratch repository sees `top`'s node_modules, where a
// portable block finds the project's kestrane. Nullopt when it refused the commit with
// the gate's report; else what it did instead ("it exited 0", "it ended with exit status
// 1 without the gate's report", "timed out after 60 s; ...").
std::optional<std::string> hook_lets_violation_through(const std::string& hook, const std::string& top);

}  // namespace kestrane::doctor
