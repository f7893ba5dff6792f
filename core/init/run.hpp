#pragma once
// `init`: detect the stack, scaffold .kestrane, install the git hook, the skills and the
// agent hooks, merge the project's .claude/settings.json, and print the summary.
#include <ostream>
#include <string>

namespace kestrane::init {

// Returns the exit status: 0, or 1 after "kestrane: init failed: <text>" on `err`.
int run_init(const std::string& target, std::ostream& out, std::ostream& err, const std::string& home);

}  // namespace kestrane::init
