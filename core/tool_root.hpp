#pragma once
// The directory holding the support files the program names but does not contain:
// bin/kestrane (the launcher the git hook runs with node), hooks/*.sh (the agent hook
// scripts), skills/ and the built-in rules/. For an installed binary (<prefix>/bin/kestrane
// beside <prefix>/share/kestrane) that is <prefix>/share/kestrane, wherever the prefix
// has been moved; for a binary used where it was built, the source tree's root.
#include <string>

namespace kestrane {

std::string tool_root();

}  // namespace kestrane
