#pragma once
// Finding the programs the gate starts: a repository's own node_modules/.bin, or PATH.
#include <optional>

#include <string>
#include "core/util/process.hpp"

namespace kestrane::util {

// KESTRANE_PATH_TOOLS_ONLY set to anything but "" or "0": no program is taken from the
// repository being checked (its node_modules/.bin, program paths in its configuration);
// tools come from PATH. Only the environment can ask for it: the configuration belongs
// to the repository it guards against.
bool path_tools_only();

// `<root>/node_modules/.bin/<name>` when anything (even a dangling link) is there; never
// in PATH-only mode.
std::optional<std::string> localBin(const std::string& root, const std::string& name);

// `name` as an executable file in one of PATH's absolute directories, as an absolute
// path. Relative entries ("", ".") are passed over: they would name the repository the
// gate runs in.
std::optional<std::string> path_program(const std::string& name);

// The fallback of a checker that also takes an unpinned program from PATH: the bare name
// when `<name> --version` succeeds; in PATH-only mode path_program's absolute path, so that
// a relative PATH entry cannot reach into the repository.
std::optional<std::string> path_fallback(const std::string& name);

// True when `<name> --version`, resolved on PATH, starts and exits with status 0.
bool probePath(const std::string& name);

// The bounds of a "--version" probe: 30 s and 1 MiB, as a program a repository ships may
// hang or flood.
ProcessOptions probe_options();

}  // namespace kestrane::util
