#pragma once
// The files and directories `init` creates below a project's .kestrane directory. An
// existing configuration is never overwritten; every file is written atomically, and
// never through a symbolic link that leads out of the target directory.
#include <expected>
#include <string>

#include "core/init/detect_stack.hpp"

namespace kestrane::init {

// The dependency-cruiser configuration written when depcruise is installed.
extern const std::string_view kDepcruiseConfig;

// The configuration file text for a detected stack.
std::string render_config(const DetectedStack& stack);

// The agent-instruction file list (pretty JSON, members by key, trailing line feed).
std::string render_convention_sources(const ConventionSources& sources);

// Creates .kestrane/rules/ast; when the configuration did not exist before the run, also
// fixtures/src, config.toml and an empty suppressions.json; and depcruise.cjs when
// depcruise was detected and no such file exists; lists the temporary-file pattern in
// an existing .kestrane/.gitignore. Stops at the first failure.
std::expected<void, std::string> scaffold_files(const std::string& target, const DetectedStack& stack,
                                                bool configExisted);

// Writes .kestrane/convention-sources.json, replacing an earlier one.
std::expected<void, std::string> write_convention_sources(const std::string& target, const DetectedStack& stack);

}  // namespace kestrane::init
