#pragma once
// A pass over TOML text before it reaches the parser, for what the parser cannot take
// safely: it recurses once per nested table (so a key with tens of thousands of dots
// exhausts the stack), and its bare-key tables misbehave on some non-ASCII characters.
// The pass knows strings (basic, literal, multi-line) and comments, nothing more; it
// proves nothing about validity, which stays the parser's job.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::util {

struct TomlTextProblem {
  std::string description;
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in characters
};

// Nesting is counted across table headers, dotted keys, inline tables and arrays, so
// `[a.b]` then `c.d = [{e = 1}]` reaches depth 6. Outside strings and comments only
// ASCII is accepted (a key that needs more is written quoted).
std::optional<TomlTextProblem> check_toml_text(std::string_view text, std::size_t max_depth);

}  // namespace kestrane::util
