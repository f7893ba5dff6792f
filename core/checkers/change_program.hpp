#pragma once
// The program a change needs type-checked: from one TypeScript project, the change's
// own files and every file of the project that can declare names for all the others
// (declaration files, scripts, global augmentations). What the compiler says about a
// changed file depends only on that file, what it imports and those global names, so
// this program gives the same answers for the change's files as the whole project
// does, at the cost of what they import. It is written as a configuration that extends
// the project's.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checkers/shared.hpp"
#include "core/util/temp_dir.hpp"

namespace kestrane::checkers::change_program {

// Whether a file can declare names that every file of a program sees: a declaration
// file, a script (no top-level import or export: its declarations are global), or a
// module with `declare global`, `declare module` or a triple-slash reference. It errs
// towards yes.
bool declares_globals(std::string_view path, std::string_view text);

// The root files of `tsc --showConfig` output for the project at `project`
// (repository-relative): repository-relative where they lie inside it, else absolute.
std::expected<std::vector<std::string>, std::string> parse_root_files(std::string_view show_config,
                                                                      const std::string& root,
                                                                      const std::string& project);

// A derived configuration on disk; removed when this goes.
struct Derived {
  util::ScopedTempDir dir;         // beside the project's configuration
  std::filesystem::path config;    // the configuration to hand to the tools
  std::vector<std::string> files;  // the change's files the project holds, repository-relative
};

// Writes the configuration that checks the change's `files` (repository-relative) held
// by `project`, asking `tsc` (the compiler's program) for the project's root files. It
// goes in a new private directory beside the project's configuration, so that what the
// compiler looks up from a configuration's place (type roots, `types` packages) is
// found as for the project itself (a directory of the kind an earlier run was stopped
// before removing is removed). nullopt when the project holds none of `files`; an
// error when the program cannot be derived (the project is then checked whole).
std::expected<std::optional<Derived>, std::string> derive(const std::string& root, const std::string& tsc,
                                                          const std::string& project,
                                                          const std::vector<std::string>& files,
                                                          const ToolLimits& limits);

}  // namespace kestrane::checkers::change_program
