/*
 * Pins the identity hashes that ledger::line_hash and ledger::suppression_hash give for a
 * violation. Each line_hash test starts from one worked example, compares against fixed
 * 16-hex-digit values, or changes one field on a fresh copy and asserts whether the hash survives.
 * The identity cases show which changes are ignored: the line number, white space around the line
 * (including Unicode), severity, category, resolution and the value of a single digit run in the
 * excerpt. They also show which changes count: file, rule, engine, inner white space, the number
 * of digit runs and the excerpt text. suppression_hash takes only a line, and the tests show it
 * trims that line but keeps digits.
 */
#include "core/ledger/line_hash.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace kestrane {
namespace {

Violation as_any(std::string line_text, std::string snippet) {
  Violation v;
  v.engine = "regex";
  v.ruleId = "as-any-cast";
  v.file = "src/a.ts";
  v.severity = "high";
  v.lineText = std::move(line_text);
  v.snippet = std::move(snippet);
  v.line = 3;
  return v;
}

// The excerpt is the raw line minus its two leading spaces, so both texts hold the one digit run
// 42.
Violation worked_example() { return as_any("  const x = foo as any; // 42", "const x = foo as any; // 42"); }

TEST(HashLine, WorkedExamples) {
  // Fixed values, so any change to how the hash is formed fails here rather than silently
  // re-keying stored entries.
  EXPECT_EQ(ledger::line_hash(worked_example()), "c08c2bdf6a38d3b1");
  // The excerpt blurs 42 and 7 alike, but the raw line still differs.
  EXPECT_EQ(ledger::line_hash(as_any("  const x = foo as any; // 7", "const x = foo as any; // 7")),
            "01fee952afc232b7");
}

TEST(HashLine, IdentityCases) {
  // name labels a failing case, change edits the copy in place, and same says whether the hash
  // must still equal the base.
  struct Case {
    const char* name;
    std::function<void(Violation&)> change;
    bool same;
  };
  const Case cases[] = {
      {"moved to another line", [](Violation& v) { v.line = 900; }, true},
      {"reindented with a tab", [](Violation& v) { v.lineText = "\tconst x = foo as any; // 42"; }, true},
      {"trailing carriage return", [](Violation& v) { v.lineText += "\r"; }, true},
      {"Unicode white space around the line", [](Violation& v) { v.lineText = "\u3000" + v.lineText + "\u00a0\u2028"; },
       true},
      {"severity, category and resolution",
       [](Violation& v) {
         v.severity = "low";
         v.category = "x";
         v.resolution = "y";
       },
       true},
      {"another digit run in the excerpt only", [](Violation& v) { v.snippet = "const x = foo as any; // 1234"; },
       true},
      {"other file", [](Violation& v) { v.file = "src/b.ts"; }, false},
      {"other rule", [](Violation& v) { v.ruleId = "ts-ignore"; }, false},
      {"other engine", [](Violation& v) { v.engine = "ast"; }, false},
      {"two digit runs where there was one", [](Violation& v) { v.snippet = "const x = foo as any; // 4 2"; }, false},
      {"a non-ASCII digit is not blurred", [](Violation& v) { v.snippet = "const x = foo as any; // \u0664\u0662"; },
       false},
      {"inner white space", [](Violation& v) { v.lineText = "  const x = foo  as any; // 42"; }, false},
      {"excerpt cut shorter", [](Violation& v) { v.snippet = "const x = foo"; }, false},
  };
  // The base is computed once. Each case edits a fresh copy, so the changes never stack.
  const std::string base = ledger::line_hash(worked_example());
  for (const auto& c : cases) {
    Violation v = worked_example();
    c.change(v);
    EXPECT_EQ(ledger::line_hash(v) == base, c.same) << c.name;
  }
}

TEST(HashLine, FileOverrideStandsInForTheFile) {
  Violation renamed = worked_example();
  renamed.file = "src/new.ts";
  // With the second argument, the old path replaces v.file in the hash, so the renamed file hashes
  // as before. Without it, the new name changes the result.
  EXPECT_EQ(ledger::line_hash(renamed, "src/a.ts"), ledger::line_hash(worked_example()));
  EXPECT_NE(ledger::line_hash(renamed), ledger::line_hash(worked_example()));
}

TEST(HashLine, EmptyExcerptAndLineAreWellDefined) {
  // sha256("regex|as-any-cast|src/a.ts||")
  const std::string hash = ledger::line_hash(as_any("", ""));
  // With both texts empty, the input to the hash ends in two empty fields after the separators.
  EXPECT_EQ(hash, "8faf9cc98fe2e961");
  // Spaces, a tab and a carriage return trim away to nothing, so the line hashes as if it were
  // empty.
  EXPECT_EQ(ledger::line_hash(as_any(" \t\r", "")), hash);
}

TEST(HashLine, InvalidUtf8LineDoesNotFault) {
  // A lone lead byte whose payload decodes like a tab must not be taken as white space.
  const std::string hash = ledger::line_hash(as_any("\xC9", "\xC9"));
  // Only the shape is asserted: 16 lowercase hex digits, the same length as every other line hash
  // here.
  EXPECT_EQ(hash.size(), 16u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(HashSuppression, WorkedExampleTrimsTheLine) {
  // The expected value has 40 hex digits, unlike the 16 that line_hash returns.
  EXPECT_EQ(ledger::suppression_hash("const x = foo as any; // 42"), "d45a912f736c56a2d82f0143d3acc21a57020e0a");
  // A leading tab with spaces and a trailing carriage return are trimmed, giving the bare line's
  // hash.
  EXPECT_EQ(ledger::suppression_hash("\t  const x = foo as any; // 42\r"), "d45a912f736c56a2d82f0143d3acc21a57020e0a");
  // Unlike the line hash, digits are never blurred here.
  EXPECT_NE(ledger::suppression_hash("const x = foo as any; // 7"), "d45a912f736c56a2d82f0143d3acc21a57020e0a");
}

}  // namespace
}  // namespace kestrane
