/*
 * Tests the prefilter, which turns a translated pattern into literals that every match must
 * contain, and a condition that the line holds a non-ASCII byte. The first test checks the derived
 * conditions against hand-written cases. The second compiles a shared pattern list and checks, on
 * random multi-line texts, that no line the engine matches is left out. The third checks that
 * LiteralIndex, which searches once for the literals of all filters, yields the same candidate
 * lines as a separate search per filter. The last checks the block-wise line-feed counting and
 * non-ASCII detection around size boundaries.
 */
#include "core/regex/prefilter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/regex/compiled.hpp"
#include "core/regex/engine.hpp"
#include "core/regex/literal_index.hpp"

namespace kestrane::regex {
namespace {

// Sorts both sides so the comparison ignores the order in which literals are listed.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

TEST(RegexPrefilter, FindsWhatEveryMatchMustContain) {
  struct Case {
    std::string pattern;
    std::string flags;
    std::vector<std::string> literals;  // empty: no usable condition
    bool non_ascii = false;
  };
  // Examples: "[Hh]ello" expands to both spellings, and "x{2,}yz" keeps only "yz". "a?" and "x|"
  // can match the empty string, so they give no condition. With "i", the Kelvin-sign class yields
  // only "ey".
  const std::vector<Case> cases = {
      {R"(as any\b)", "", {"as any"}},
      {R"(\bKVNamespace\b|env\.[A-Z_]*KV\b|env\.KV\b|KV_NAMESPACE)", "", {"KVNamespace", "KV_NAMESPACE", "env."}},
      {"Trusted by", "i", {"trusted by"}},
      {R"([Hh]ello)", "", {"Hello", "hello"}},
      {R"(TODO: ?implement)", "", {"TODO: implement", "TODO:implement"}},
      {R"((?<!\?)\.waitUntil(?!\s*[(.?\[]))", "", {".waitUntil"}},
      {R"(\x{6B}ey)", "", {"key"}},
      {R"(x{2,}yz)", "", {"yz"}},
      {R"(\d{2,}px\b)", "", {"px"}},
      {R"([\u{1F300}-\u{1FAFF}]|[\u{2600}-\u{26FF}])", "u", {}, true},
      {R"(a?)", "", {}},
      {R"(x|)", "", {}},
      {R"(^$)", "", {}},
      {R"((?i)abc)", "", {}},  // inline options are not modelled
      {R"(\Qab\E)", "", {}},
      {R"([\u{212A}]ey)", "i", {"ey"}},
  };
  for (const auto& c : cases) {
    // The 'i' flag selects caseless derivation, whose literals come out lower-cased, as "Trusted
    // by" giving "trusted by" shows.
    Prefilter filter = derive_prefilter(translate_pattern(c.pattern, c.flags), c.flags.find('i') != std::string::npos);
    // A filter counts as usable when it has at least one literal or requires a non-ASCII byte, as
    // the emoji-range case does with no literals.
    bool expect_usable = !c.literals.empty() || c.non_ascii;
    EXPECT_EQ(filter.usable, expect_usable) << c.pattern;
    EXPECT_EQ(sorted(filter.literals), sorted(c.literals)) << c.pattern;
    EXPECT_EQ(filter.non_ascii, c.non_ascii) << c.pattern;
  }
}

// Patterns that exercise the parser's reading of PCRE2 syntax, and the built-in rules.
const std::vector<std::pair<std::string, std::string>>& soundness_patterns() {
  // Built once and shared by two tests. Besides valid syntax, it holds brace forms that are not
  // valid quantifiers and caseless letters with non-ASCII case partners.
  static const std::vector<std::pair<std::string, std::string>> patterns = {
      {R"(a{,3}b)", ""},
      {R"(x{2}y{1,}z)", ""},
      {R"([]a]b)", ""},
      {R"([^]a]b)", ""},
      {R"([a-]x)", ""},
      {R"([\]]x)", ""},
      {R"(\Qa.b\E)", ""},
      {R"((?<n>ab)c)", ""},
      {R"((?'n'ab)\k<n>)", ""},
      {R"((?P<n>x)(?P=n))", ""},
      {R"(a\Kb)", ""},
      {R"((?=abc)ab)", ""},
      {R"((?!x)ab)", ""},
      {R"((?<=a)b)", ""},
      {R"(\x6Bey)", ""},
      {R"(caf\x{E9})", ""},
      {R"([é]x)", ""},
      {R"(é+x)", ""},
      {R"((?:ab|cd)+ef)", ""},
      {R"((ab)?cd)", ""},
      {R"(\bword\b)", ""},
      {R"([[:alpha:]]+x)", ""},
      {R"(\p{L}x)", ""},
      {R"(\pLx)", ""},
      {R"(\cAb)", ""},
      {R"(\0x)", ""},
      {R"(\101BC)", ""},
      {R"((a)\1b)", ""},
      {R"([\x{41}-\x{43}]z)", ""},
      {R"(\N+y)", ""},
      {R"(a{2}+b)", ""},
      {R"(a++b)", ""},
      {R"((?>ab)c)", ""},
      {R"((?|(a)|(b))c)", ""},
      {R"(ke(?#note)y)", ""},
      {R"(k{1}ey)", ""},
      {"key", "i"},
      {"SKY", "i"},
      {R"([k-m]ey)", "i"},
      {R"(\u212Aey)", "i"},
      {R"(\x{17F}ky)", "i"},
      {R"(a.b)", "s"},
      {R"(^k$)", "m"},
      {R"(x{)", ""},
      {R"(x{2)", ""},
      {R"(x{a})", ""},
      {R"(a{ 2 }b)", ""},
      {R"(a{,}b)", ""},
      {R"([\d-z]x)", ""},
      {R"(#[0-9a-fA-F]{3,8}\b)", ""},
      {R"([:\s'"]\d{2,}px\b)", ""},
      {R"(\b(?:rgba?|hsla?)\((?![^)]*var\())", ""},
      {R"(\b(SUM|COUNT|AVG|MAX|MIN)\s*\([^)]*\).*\bFOR\s+UPDATE\b|\bFOR\s+UPDATE\b.*\b(SUM|COUNT|AVG|MAX|MIN)\s*\()",
       "i"},
      {R"((?:for now|in a real app|placeholder\s+(?:for now|implementation|impl|until)\b|TODO: ?implement|not implemented))",
       "i"},
      {R"([\u{1F300}-\u{1FAFF}]|[\u{2600}-\u{26FF}]|[\u{2700}-\u{27BF}])", "u"},
      {R"(key=\{\s*(?:i|idx|index)\s*\})", ""},
      {R"(\bc\.env\.(?!\?)|\(c\.env[^)]*\)\.[a-zA-Z_$])", ""},
  };
  return patterns;
}

// Random lines built from fragments the patterns care about, so that matches happen.
std::vector<std::string> random_lines(std::mt19937& rng, std::size_t count) {
  // Pieces mix case variants, non-ASCII letters, NUL and control bytes, and fragments of the
  // listed patterns, so that both matches and near-misses occur.
  static const std::vector<std::string> pieces = {
      "a",
      "b",
      "c",
      "x",
      "y",
      "z",
      "k",
      "K",
      "e",
      "s",
      "S",
      "ey",
      "key",
      "KEY",
      "ab",
      "cd",
      "ef",
      "word",
      "caf",
      "é",
      "ſ",
      "\u212A",
      "🚀",
      "☀",
      "\u0661",
      "0",
      "7",
      "42",
      "px",
      " ",
      "\t",
      "\r",
      ":",
      "'",
      "\"",
      "#",
      "fff",
      "(",
      ")",
      "{",
      "}",
      "[",
      "]",
      ".",
      "?",
      "-",
      "_",
      "$",
      "\\",
      "\x01",
      std::string(1, '\0'),
      "a.b",
      "a{,3}b",
      "x{2",
      "x{a}",
      "{",
      "rgb(",
      "var(",
      "SUM(a)",
      "for update",
      "FOR  UPDATE",
      "placeholder ",
      "for now",
      "todo:implement",
      "key={ i }",
      "c.env.",
      "(c.env as T).K",
      "=",
      "ABC",
      "\u00E9",
      "\x0B",
      "A",
      "Q",
      "E",
      "N",
      "sky",
  };
  // Each line has zero to eight pieces, so empty lines also appear.
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 8);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    for (int n = length(rng); n > 0; --n) line += pieces[piece(rng)];
    lines.push_back(line);
  }
  return lines;
}

// Whatever the engine matches, the prefilter lets through.
TEST(RegexPrefilter, NeverHidesAMatchingLine) {
  // A fixed seed makes any reported failing line reproducible.
  std::mt19937 rng(20240613);
  std::size_t matched = 0;
  for (const auto& [pattern, flags] : soundness_patterns()) {
    auto compiled = compile_rule_pattern(pattern, flags);
    if (!compiled) continue;  // only what compiles is ever scanned
    // Takes the prefilter that the compiled pattern itself carries, not one derived again here.
    const Prefilter& filter = compiled->impl()->prefilter;
    for (int doc = 0; doc < 40; ++doc) {
      std::vector<std::string> lines = random_lines(rng, 25);
      std::string text;
      // Lines are joined without a trailing line feed, so the text splits back into exactly
      // lines.size() lines, which the assertion below checks.
      for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
      std::string lowered = text;
      // Only ASCII A–Z is lowered; non-ASCII bytes stay as they are, so the lowered copy keeps the
      // text's length and offsets.
      for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      LineWindow window{text, lowered, holds_non_ascii(text), bytes_in(text), true};
      // Records the byte offset where each line starts, the form in which candidate_lines reports
      // lines.
      std::vector<std::size_t> line_starts{0};
      for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') line_starts.push_back(i + 1);
      ASSERT_EQ(line_starts.size(), lines.size());
      std::vector<std::size_t> starts;
      // A false result means the filter cannot narrow the lines, so the test treats every line as
      // a candidate.
      if (!candidate_lines(filter, window, starts)) starts = line_starts;  // every line is tried
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!compiled->matches(lines[i])) continue;
        ++matched;
        // The whole-window check must also pass whenever any single line matches.
        EXPECT_TRUE(may_pass(filter, window)) << "pattern " << pattern << " /" << flags;
        // binary_search needs ascending offsets, so this also relies on candidate_lines reporting
        // lines in text order.
        EXPECT_TRUE(std::ranges::binary_search(starts, line_starts[i]))
            << "pattern " << pattern << " /" << flags << " hid line: " << lines[i];
      }
    }
  }
  EXPECT_GT(matched, 1000u);  // the generator does produce matches
}

// Over many files the literals are found in one pass (LiteralIndex); the lines it gives
// each prefilter are exactly those of the literal-by-literal search.
TEST(RegexPrefilter, OnePassFindsTheSameLinesAsOneSearchPerLiteral) {
  // Filters are referenced by pointer below. The pointers are taken only after this vector stops
  // growing, so no reallocation can invalidate them.
  std::vector<CompiledPattern> compiled;
  for (const auto& [pattern, flags] : soundness_patterns())
    if (auto c = compile_rule_pattern(pattern, flags)) compiled.push_back(std::move(*c));
  // Overlapping literals, one inside another, one across a line feed, an empty one, and
  // one walk over the text for both kinds: a case-sensitive literal that is also a
  // caseless one's text in other cases, and one that overlaps it.
  const Prefilter made[] = {
      {true, false, false, {"aa", "a", "ab"}}, {true, false, false, {"b\nc", "c"}},
      {true, true, false, {"xy", "yx"}},       {true, false, false, {""}},
      {true, false, false, {"Xy", "yXY"}},     {true, true, false, {"y\nx"}},
  };
  std::vector<const Prefilter*> filters;
  for (const auto& c : compiled) filters.push_back(&c.impl()->prefilter);
  for (const auto& f : made) filters.push_back(&f);
  // One index covers all filters together: the compiled ones and the hand-made edge cases.
  const LiteralIndex index(filters);

  std::mt19937 rng(20241214);
  // Hand-made texts: empty, a lone line feed, literals overlapping across and next to line feeds,
  // and a non-ASCII byte among mixed-case letters.
  std::vector<std::string> texts = {
      "", "\n", "aaa\nab\n\naab", "b\nc\nb\ncab\n", "XYx\nyX\u00e9\n", "a", "yXYx\nXy\nY\nX\n"};
  for (int doc = 0; doc < 60; ++doc) {
    std::string text;
    for (const auto& line : random_lines(rng, 20)) text += line + "\n";
    // Odd-numbered documents drop their final line feed, so a last line without a terminator is
    // tested as well.
    if (doc % 2 == 1 && !text.empty()) text.pop_back();
    texts.push_back(text);
  }
  // Windows long enough to be walked as several streams, cut inside lines and at line
  // feeds: random lines, and short lines that literals span wherever a cut falls.
  std::string spanned;
  while (spanned.size() < 5000) spanned += "b\ncab\nY\nx\n";
  texts.push_back(spanned);
  std::string long_text;
  for (const auto& line : random_lines(rng, 2000)) long_text += line + "\n";
  texts.push_back(long_text);
  for (const auto& text : texts) {
    std::string lowered = text;
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    LineWindow window{text, lowered, holds_non_ascii(text), bytes_in(text), true};
    // The window runs the one-pass search over the text once; each filter's lines are then read
    // from it.
    LiteralIndex::Window found(index, window);
    for (const Prefilter* filter : filters) {
      std::vector<std::size_t> expected, got;
      const bool searched = candidate_lines(*filter, window, expected);
      // Both paths must agree on whether the filter narrows the lines, and then on the exact line
      // starts.
      EXPECT_EQ(found.candidate_lines(*filter, got), searched);
      EXPECT_EQ(got, expected) << text;
    }
  }
}

// Line feeds are counted and non-ASCII bytes found many bytes at a time: texts of every
// length around a step, runs long enough to fill the per-byte counters, and a non-ASCII
// byte at every position around a step.
TEST(RegexPrefilter, CountsEveryLineFeedAndFindsEveryNonAsciiByte) {
  // The lengths fall just below, at and just above several block sizes, so both the block-wise
  // path and the leftover tail are exercised.
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 4079, 4080, 4081, 4096, 12295}) {
    std::string all(length, '\n');
    std::string mixed;
    // Every third byte is a line feed, and every third byte is 0x8a, a non-ASCII byte.
    for (std::size_t i = 0; i < length; ++i) mixed += i % 3 == 0 ? '\n' : i % 3 == 1 ? 'a' : '\x8a';
    for (const std::string& text : {all, mixed})
      EXPECT_EQ(count_line_feeds(text), static_cast<std::size_t>(std::ranges::count(text, '\n'))) << length;
    // A text made only of ASCII must never report a non-ASCII byte, whatever its length.
    EXPECT_FALSE(holds_non_ascii(std::string(length, 'a'))) << length;
  }
  for (std::size_t at = 0; at < 40; ++at) {
    // The text is 47 bytes long: "ab\ncd\n", forty x's, and a line feed. Positions 0–39 include
    // the line feeds at 2 and 5, which the replacement overwrites.
    std::string text = "ab\ncd\n" + std::string(40, 'x') + "\n";
    text[at] = '\xe9';
    // Finds the last line feed before the replaced byte. For at=4, rfind('\n', 3) gives 2, so the
    // line starts at 3. For at=2 the feed itself is replaced, rfind gives npos, and the line
    // starts at 0.
    const std::size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
    std::vector<std::size_t> lines;
    lines_with_non_ascii(text, lines);
    EXPECT_TRUE(holds_non_ascii(text)) << at;
    // Exactly one line holds the non-ASCII byte, and its start must be the only offset reported.
    EXPECT_EQ(lines, std::vector<std::size_t>{at == 0 || line == std::string::npos ? 0 : line + 1}) << at;
  }
}

}  // namespace
}  // namespace kestrane::regex
