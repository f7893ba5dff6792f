// The rule dialect: a pattern and its flags translated, compiled as the run compiles
// rules (match limit and work allowance included), then matched against lines. The
// same pattern is also read as a path glob. Input: the flags on the first line, the
// pattern on the second, then the lines to match.
#include "core/regex/engine.hpp"
#include "core/regex/translate.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int regex(const std::uint8_t* data, std::size_t size) {
  auto lines = split_lines(as_text(data, size));
  if (lines.size() < 2) return 0;
  const auto flags = lines[0];
  const auto pattern = lines[1];
  (void)regex::translate_pattern(pattern, flags);
  auto compiled = regex::compile_rule_pattern(pattern, flags);
  const std::vector<std::string> globs{std::string(pattern)};
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (compiled) {
      const bool hit = compiled->matches(lines[i]);
      require(hit == compiled->matches(lines[i]), "a pattern matched a line differently the second time");
    }
    (void)regex::glob_matches(lines[i], globs);
    (void)regex::make_snippet(lines[i]);
  }
  return 0;
}

}  // namespace kestrane::fuzz
