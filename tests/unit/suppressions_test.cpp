/*
 * Loads suppressions.json and matches violations against its entries. load_suppressions does not
 * stop on a bad file: it returns entries together with an optional problem, and any malformed
 * content empties the list rather than keeping the valid entries. is_suppressed needs an exact
 * rule id, an exact file path and a line hash taken from the trimmed line text.
 * suppressions_warning turns a problem into the message shown to users.
 */
#include "core/ledger/suppressions.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/ledger/line_hash.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// The leading spaces let the matching test show that indentation does not change the hash.
constexpr const char* kLine = "  const x = foo as any; // 42";
// The hash is_suppressed must derive from kLine. Because it is written out in full, any change to
// the line hashing fails here.
constexpr const char* kHash = "d45a912f736c56a2d82f0143d3acc21a57020e0a";

// Builds a regex-engine Violation with only the rule, file and line text set.
Violation violation(std::string file, std::string line_text, std::string rule = "as-any-cast") {
  Violation v;
  v.engine = "regex";
  v.ruleId = std::move(rule);
  v.file = std::move(file);
  v.lineText = std::move(line_text);
  return v;
}

// Writes the text to suppressions.json in dir and loads it back through the normal path.
ledger::Suppressions load_text(const test::TempDir& dir, std::string_view text) {
  const fs::path path = dir.path() / "suppressions.json";
  test::write_file(path, text);
  return ledger::load_suppressions(path.string());
}

// An empty path and a file that does not exist both give no entries and no problem.
TEST(Suppressions, AbsentOrEmptyFilesAreSilent) {
  test::TempDir dir;
  for (const std::string& path : {std::string(), (dir.path() / "nope.json").string()}) {
    ledger::Suppressions s = ledger::load_suppressions(path);
    EXPECT_TRUE(s.entries.empty()) << path;
    EXPECT_FALSE(s.problem) << path;
  }
  // What init writes.
  ledger::Suppressions s = load_text(dir, "{\n  \"version\": 1,\n  \"entries\": []\n}\n");
  EXPECT_TRUE(s.entries.empty());
  EXPECT_FALSE(s.problem);
}

// good is a valid entry. "one entry without file" places it beside a bad one to show that a single
// bad entry voids the whole list. Array entries must hold exactly three strings.
TEST(Suppressions, MalformedFilesVoidEveryEntry) {
  const std::string good = std::string(R"({"id":"as-any-cast","file":"src/a.ts","lineHash":")") + kHash + "\"}";
  struct Case {
    const char* name;
    std::string text;
    std::string problem;  // empty: only require some problem
  };
  const Case cases[] = {
      {"not JSON", "{\"entries\": [", ""},
      {"empty file", "", ""},
      {"top level is an array", "[]", "\"entries\" is not an array"},
      {"no entries key", R"({"version": 1})", "\"entries\" is not an array"},
      {"entries is an object", R"({"entries": {}})", "\"entries\" is not an array"},
      {"entries is null", R"({"entries": null})", "\"entries\" is not an array"},
      {"one entry without file", "{\"entries\": [" + good + R"(, {"id":"x","lineHash":"y"}]})", "missing field `file`"},
      {"entry without lineHash", R"({"entries": [{"id":"x","file":"y"}]})", "missing field `lineHash`"},
      {"id is a number", R"({"entries": [{"id":3,"file":"y","lineHash":"z"}]})",
       "invalid type: integer `3`, expected a string"},
      {"id given twice", R"({"entries": [{"id":"a","id":"b","file":"y","lineHash":"z"}]})", "duplicate field `id`"},
      {"entry is a string", R"({"entries": ["as-any-cast"]})", ""},
      {"array of two strings", R"({"entries": [["as-any-cast","src/a.ts"]]})", ""},
      {"array of four strings", R"({"entries": [["a","b","c","d"]]})", ""},
      {"array holding a number", R"({"entries": [["a","b",1]]})", "invalid type: integer `1`, expected a string"},
      {"not UTF-8", "{\"entries\": [], \"note\": \"\xff\"}", "stream did not contain valid UTF-8"},
  };
  // A fresh dir for each case, so no file from an earlier case is left behind.
  for (const auto& c : cases) {
    test::TempDir dir;
    ledger::Suppressions s = load_text(dir, c.text);
    EXPECT_TRUE(s.entries.empty()) << c.name;
    ASSERT_TRUE(s.problem) << c.name;
    // Even where no exact text is checked, the problem must say something.
    EXPECT_FALSE(s.problem->empty()) << c.name;
    if (!c.problem.empty()) {
      EXPECT_EQ(*s.problem, c.problem) << c.name;
    }
  }
}

// A directory at the path cannot be read as a file. The problem is the system's reason, not a
// parse message.
TEST(Suppressions, UnreadablePathGivesTheSystemReason) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "suppressions.json");
  ledger::Suppressions s = ledger::load_suppressions((dir.path() / "suppressions.json").string());
  EXPECT_TRUE(s.entries.empty());
  EXPECT_EQ(s.problem, "Is a directory");
}

// An object entry (keys in any order, plus extra keys) and an array [id, file, lineHash] load as
// the same entry type, in document order. The hash is kept as written, even "0123". Unknown
// top-level keys are allowed.
TEST(Suppressions, ObjectAndArrayEntriesLoadAlike) {
  test::TempDir dir;
  ledger::Suppressions s =
      load_text(dir, std::string(R"({"version": 1, "extra": true, "entries": [)") +
                         R"({"note": "legacy adapter", "lineHash": ")" + kHash +
                         R"(", "file": "src/a.ts", "id": "as-any-cast"},)" + R"(["ts-ignore", "src/b.ts", "0123"]]})");
  ASSERT_FALSE(s.problem) << *s.problem;
  ASSERT_EQ(s.entries.size(), 2u);
  EXPECT_EQ(s.entries[0].id, "as-any-cast");
  EXPECT_EQ(s.entries[0].file, "src/a.ts");
  EXPECT_EQ(s.entries[0].lineHash, kHash);
  EXPECT_EQ(s.entries[1].id, "ts-ignore");
  EXPECT_EQ(s.entries[1].file, "src/b.ts");
  EXPECT_EQ(s.entries[1].lineHash, "0123");
}

// Trimming removes the tab and the "\r", so the reindented line still matches kHash. The path
// comparison is case-sensitive, the rule must be equal, and an empty entry list suppresses
// nothing.
TEST(Suppressions, MatchingIsExactOnRuleFileAndTrimmedLine) {
  const std::vector<ledger::SuppressionEntry> entries{{"as-any-cast", "src/a.ts", kHash}};
  struct Case {
    const char* name;
    Violation v;
    bool suppressed;
  };
  const Case cases[] = {
      {"the suppressed line", violation("src/a.ts", kLine), true},
      {"reindented, with a carriage return", violation("src/a.ts", "\tconst x = foo as any; // 42\r"), true},
      {"a digit changed", violation("src/a.ts", "  const x = foo as any; // 7"), false},
      {"same line in another file", violation("src/b.ts", kLine), false},
      {"file differs in case", violation("src/A.ts", kLine), false},
      {"another rule on the line", violation("src/a.ts", kLine, "no-explicit-any"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ledger::is_suppressed(c.v, entries), c.suppressed) << c.name;
  EXPECT_FALSE(ledger::is_suppressed(violation("src/a.ts", kLine), {}));
}

// An entry holding ledger::line_hash of the same violation (which also carries a snippet) is not
// honored. This shows is_suppressed hashes the line another way.
TEST(Suppressions, TheBaselineLineHashNeverMatches) {
  Violation v = violation("src/a.ts", kLine);
  v.snippet = "const x = foo as any; // 42";
  EXPECT_FALSE(ledger::is_suppressed(v, {{"as-any-cast", "src/a.ts", ledger::line_hash(v)}}));
}

// The exact text, including the em dash.
TEST(Suppressions, WarningText) {
  EXPECT_EQ(ledger::suppressions_warning("missing field `file`"),
            "suppressions.json malformed (missing field `file`) — treating as EMPTY");
}

}  // namespace
}  // namespace kestrane
