#pragma once
// A pass over TOML text before it reaches the parser (toml++ 3.3), for what the parser
// cannot take safely: it recurses once per nested table (so a key with tens of thousands
// of dots exhausts the stack), its character tables reach undefined behaviour on some
// non-ASCII characters wherever it looks for white space, and it asserts that a table
// header's key starts right after the brackets. The pass knows strings (basic, literal,
// multi-line) and comments, nothing more; validity stays the parser's job.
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
// ASCII is accepted (a key that needs more is written quoted), and so right after a
// backslash of a multi-line basic string (past the white space of a line-ending one).
// A header must name a key after its '[' or '[['.
std::optional<TomlTextProblem> check_toml_text(std::string_view text, std::size_t max_depth);

}  // namespace kestrane::util
