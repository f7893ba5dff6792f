// Built-in patterns rewritten so that matching a line takes time linear in its length.
// A rewrite must hit exactly the lines its earlier form hit; each test compares the two
// forms on crafted and random lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/regex/engine.hpp"
#include "core/rules/packs.hpp"
#include "tests/support/text.hpp"

namespace kestrane::regex {
namespace {

std::string baseline_pattern(const std::string& id) {
  for (const auto& [pack, rules] : rules::read_baseline_packs())
    for (const auto& rule : rules)
      if (rule.id == id) return rule.pattern;
  ADD_FAILURE() << "no built-in rule " << id;
  return {};
}

std::vector<std::string> random_lines(std::mt19937& rng, const std::vector<std::string>& pieces, std::size_t count) {
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    for (int n = length(rng); n > 0; --n) line += pieces[piece(rng)];
    lines.push_back(line);
  }
  return lines;
}

using test::repeat;

// raw-rgb-color was `\b(?:rgba?|hsla?)\((?![^)]*var\()`: from every start the look-ahead
// reads to the next ")" and back, so a line of "rgb(var(" repeated took time quadratic in
// its length. The rewrite walks from a start only up to the first ")", "var(" or next
// start, and matches when it gets to a ")" or the end. Both forms match a line exactly
// when some start has no "var(" between it and the next ")" (or the end): then the last
// start before that ")" has the same property, and from there the rewrite's walk meets
// neither a "var(" nor another start. Only whether a line matches is used, never where.
// Lines on which the earlier form hit the backtracking limit are left out: there it
// answered "no match" whatever the line held.
TEST(RegexPackRewrite, RgbColorHitsTheLinesItsLookaheadFormHit) {
  auto before = compile_rule_pattern(R"(\b(?:rgba?|hsla?)\((?![^)]*var\())", "");
  auto after = compile_rule_pattern(baseline_pattern("raw-rgb-color"), "");
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(after.has_value());

  std::vector<std::string> lines = {
      "color: rgb(255, 0, 0);",
      "background: hsl(var(--hue), 50%, 50%);",
      "const c = var(--ink);",
      "rgb(var(--a)) rgb(1)",
      "rgb(rgb(var(",
      "rgb(var( rgb(",
      "rgb(var( rgb(1",
      "hsla(var(--x) / 50%)",
      "hsla(1 / var(--x))",
      "rgb(",
      "rgb()",
      "rgb(var",
      "rgb(va r(",
      "rgba(0,0,0,.5) var(",
      "xrgb(1)",
      "_rgb(1) rgb (1)",
      "é rgb(1)",
      "rgb(1) var(",
      "rgb(var(1) ) rgb(2",
      "rgba(rgb(var(--x)))",
      "hsl(hsla(var(",
      "rgb(vvar(",
      "rgb(var(var(",
      repeat("rgb(var(", 300) + "rgb(1)",
      repeat("rgb(", 300) + "var(",
      repeat("hsla(", 300) + ")",
      "rgb(" + std::string(2 << 20, 'x'),
  };
  std::mt19937 rng(20261213);
  const std::vector<std::string> pieces = {"rgb(", "rgba(", "hsl(", "hsla(", "var(", "var", "va", "r(",
                                           "(",    ")",     " ",    "x",     "1",    ",",   "_",  "g",
                                           "rgb",  "RGB(",  "é",    "v",     "ar(",  "--c", "\t"};
  for (auto& line : random_lines(rng, pieces, 20000)) lines.push_back(std::move(line));

  std::size_t hits = 0;
  for (const auto& line : lines) {
    const bool expected = before->matches(line);
    hits += expected ? 1 : 0;
    EXPECT_EQ(after->matches(line), expected) << line.substr(0, 200);
  }
  EXPECT_GT(hits, 5000u);  // both answers occur often
  EXPECT_LT(hits, lines.size() - 5000u);

  // The lines that made the earlier form run for minutes are answered within the
  // allowance of a line that long.
  EXPECT_EQ(after->match_line(repeat("rgb(var(", 1 << 17)), LineMatch::No);
  EXPECT_EQ(after->match_line(repeat("rgb(var(", 1 << 17) + "rgb(1, 2, 3)"), LineMatch::Yes);
  EXPECT_EQ(after->match_line(repeat("hsla(", 1 << 18) + "var("), LineMatch::No);
}

}  // namespace
}  // namespace kestrane::regex
