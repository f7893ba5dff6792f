#pragma once
// The directory holding the support files the program names but does not contain:
// bin/kestrane (the launcher the git hook runs with node), hooks/*.sh (the agent
// hook scripts) and skills/. Fixed at build time to the source tree's root.
#include <string>

namespace kestrane {

inline std::string tool_root() { return KESTRANE_TOOL_ROOT; }

}  // namespace kestrane
