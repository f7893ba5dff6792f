#pragma once
// A project that lists kestrane among its npm dependencies runs its own copy: every
// teammate's install puts it at node_modules/.bin/kestrane, so the files the project
// commits name that place, found at run time, and never a path of the machine that ran
// `init`.
#include <string>
#include <string_view>

namespace kestrane::install {

// The project's own copy, relative to the repository's top level.
inline constexpr std::string_view kProjectCopy = "node_modules/.bin/kestrane";

// True when <dir>/package.json names kestrane in dependencies, devDependencies or
// optionalDependencies. A missing or unreadable manifest names nothing.
bool depends_on_kestrane(const std::string& dir);

}  // namespace kestrane::install
