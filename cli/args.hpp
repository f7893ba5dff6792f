#pragma once
// The command line read once with each flag's arity: a flag that takes a value takes
// the next argument, whatever it is, and that argument is never a word or a flag of its
// own. So `--file uninstall` checks a file named "uninstall" and runs nothing else.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cli {

using Args = std::vector<std::string>;

// The flags whose value is the next argument.
std::span<const std::string_view> value_flags();

// True when an argument after the program path equals `word` and is not a flag's value.
bool has_word(const Args& args, std::string_view word);
// The argument right after the first occurrence of `flag` that is not itself a flag's
// value; nullopt when the flag is absent or last.
std::optional<std::string> flag_value(const Args& args, std::string_view flag);
// The first argument after the program path that is neither a flag (it starts with '-')
// nor a flag's value: the command word when it names a command.
std::optional<std::string> first_word(const Args& args);

}  // namespace kestrane::cli
