#pragma once
// The directory holding the support files the program names but does not contain:
// bin/kestrane (the launcher the git hook runs with node), hooks/*.sh (the agent hook
// scripts), skills/ and the built-in rules/. In order: the npm package `kestrane` whose
// launcher started this binary (KESTRANE_PACKAGE_ROOT); <prefix>/share/kestrane for a
// binary installed in <prefix>/bin, wherever the prefix has been moved; node_modules/
// kestrane for the platform package's binary in node_modules/@kestrane/<platform>/bin;
// for a binary used where it was built, the source tree's root.
#include <string>

namespace kestrane {

std::string tool_root();

}  // namespace kestrane
