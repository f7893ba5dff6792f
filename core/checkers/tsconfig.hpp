#pragma once
// Reading a tsconfig as tsc does for the one question the tsc checker asks: is it a
// solution-style configuration (`"files": []` and `references`, checking nothing
// itself), and which projects does it stand for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::checkers::tsconfig {

// The text with `//` and `/* */` comments and trailing commas removed, strings kept:
// what tsc accepts, as plain JSON.
std::string strip_jsonc(std::string_view text);

// The referenced projects of a solution-style configuration, as repository-relative
// paths to their configuration files (a reference naming a directory means its
// tsconfig.json), in order; nullopt when `project` is not solution-style or cannot be
// read. References that leave the repository are left out.
std::optional<std::vector<std::string>> solution_references(const std::string& root, const std::string& project);

// The projects tsc checks for `projects`: each solution-style configuration replaced by
// its references (nested ones too), duplicates dropped, order kept.
std::vector<std::string> checked_projects(const std::string& root, const std::vector<std::string>& projects);

// Whether `project` may hold any of `files` (repository-relative): some `files` entry
// names one, or the literal beginning of an `include` pattern (up to its first
// wildcard) is a directory above one, or, with neither key, one lies below the
// project's directory. An unreadable configuration may hold anything. It errs towards
// yes: `exclude` and what a file's imports pull in are not looked at.
bool may_hold(const std::string& root, const std::string& project, const std::vector<std::string>& files);

}  // namespace kestrane::checkers::tsconfig
