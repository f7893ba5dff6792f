#pragma once
// The audit's fixed expressions, compiled once with the engine's shared PCRE2 options.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrane::audit {

struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  bool group1 = false;  // whether the first capture group took part
};

enum class FixedPattern {
  FunctionToken,  // \bfunction\b|=>
  Declaration,    // a top-level declaration, optionally exported
  Barrel,         // a re-export line
};

// The first match at or after `offset` in `text`, which must be valid UTF-8 (and
// `offset` on a character boundary).
std::optional<RegexMatch> find_fixed(FixedPattern pattern, std::string_view text, std::size_t offset = 0);

}  // namespace kestrane::audit
