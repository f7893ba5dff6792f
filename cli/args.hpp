#pragma once
// Flag lookups shared by every command: words match whole arguments exactly.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cli {

using Args = std::vector<std::string>;

// True when any argument (the program path included) equals `word`.
bool has_word(const Args& args, std::string_view word);
// The argument right after the first occurrence of `flag`; nullopt when the flag is
// absent or last.
std::optional<std::string> flag_value(const Args& args, std::string_view flag);

}  // namespace kestrane::cli
