#pragma once
// What the words of a git command line mean for the hooks: options that skip them,
// settings that move them, aliases as git splits them. Pure functions over words.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::install {

using Words = std::vector<std::string>;

// --no-verify, or an abbreviation of it that git still takes for it.
bool is_no_verify(std::string_view word);
// Whether words[from..] (up to a "--") hold a --no-verify.
bool has_no_verify(const Words& words, std::size_t from);
// Whether the options of `git commit` in words[from..] skip the hooks: --no-verify, or
// -n alone or in a group of short options, but not the value of an option (-m -n).
bool commit_skips_hooks(const Words& words, std::size_t from);
// Whether `git config` with words[from..] sets or removes core.hooksPath (reading it is
// fine).
bool config_sets_hooks_path(const Words& words, std::size_t from);
// An alias value split into words the way git splits it.
Words split_alias(std::string_view value);
// What a NAME=value assignment switches off ("HUSKY=0", "core.hooksPath"), if anything.
std::optional<std::string> hooks_off_assignment(std::string_view word);

// ASCII lower case.
std::string lower(std::string_view text);
// Whether `text` holds `word` (lower case) as a whole word, in any letter case.
bool has_word(std::string_view text, std::string_view word);

}  // namespace kestrane::install
