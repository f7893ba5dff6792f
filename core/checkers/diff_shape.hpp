#pragma once
// The diff-shape checker (in-process): one violation when a commit's staged files span
// more areas (root + first directory below it) than `maxDirs` allows, unless the whole
// change renames one symbol or path. Severity "medium" (shown, not blocking by default),
// or the table's `severity`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::diff_shape {

// "<root>/<first component>" of the first configured root the file lies under, "<root>"
// for a file directly under it, "<root>/(root)" for the root itself; nullopt under no root.
std::optional<std::string> area_of(const std::string& file, const std::vector<std::string>& roots);

// Whether a `git diff -U0` text changes nothing but a few tokens (at most three distinct
// old -> new pairs, a string literal counting as one token) on lines that keep their
// shape: one symbol or module path renamed. Files added or deleted whole are more.
bool is_one_rename(std::string_view diff);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::diff_shape
