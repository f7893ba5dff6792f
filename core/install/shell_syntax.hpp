#pragma once
// Just enough POSIX shell syntax to tell where a new command may go in a hook script.
#include <string_view>

namespace kestrane::install {

// True when a command placed right after `script` would run at the top level: outside
// every if, loop, case, brace group, subshell and function body, and not continuing a
// pipeline, an && / || list, a backslash-joined line or a here-document. Anything the
// reader does not follow (an unclosed quote, a stray closer) counts as false.
bool ends_at_top_level(std::string_view script);

}  // namespace kestrane::install
