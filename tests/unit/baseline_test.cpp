/*
 * Exercises the baseline ledger. render_baseline writes entries keyed by line hash as a fixed
 * pretty-printed JSON text. load_baseline and parse_baseline read it back as a status, entries and
 * a problem message. write_baseline and write_baseline_entries replace the file on disk. Reading
 * goes through either a direct reader of the rendered layout or a general JSON reader, and the
 * last test requires both to give the same result on every input.
 */
#include "core/ledger/baseline.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ledger/baseline_layout.hpp"
#include "core/ledger/line_hash.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// A fixed generated stamp keeps rendered text byte-comparable.
constexpr const char* kGenerated = "2025-03-04T05:06:07.123Z";

// Builds a regex-engine violation whose snippet is the line and whose lineText is that line
// indented by two spaces.
Violation violation(std::string rule, std::string file, std::string line) {
  Violation v;
  v.engine = "regex";
  v.ruleId = std::move(rule);
  v.file = std::move(file);
  v.snippet = line;
  v.lineText = "  " + line;
  return v;
}

// Sorted so listings compare regardless of directory iteration order.
std::vector<std::string> directory_listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An entry built from rule and file alone renders with no count key, two-space indented and ending
// in a newline.
TEST(BaselineRender, OneEntryIsTenLines) {
  const ledger::BaselineEntries entries{{"c08c2bdf6a38d3b1", {"as-any-cast", "src/a.ts"}}};
  EXPECT_EQ(ledger::render_baseline(entries, kGenerated),
            "{\n"
            "  \"version\": 2,\n"
            "  \"generated\": \"2025-03-04T05:06:07.123Z\",\n"
            "  \"entries\": {\n"
            "    \"c08c2bdf6a38d3b1\": {\n"
            "      \"ruleId\": \"as-any-cast\",\n"
            "      \"file\": \"src/a.ts\"\n"
            "    }\n"
            "  }\n"
            "}\n");
}

// With no entries, the entries line collapses to {} instead of an opened block.
TEST(BaselineRender, EmptyEntries) {
  EXPECT_EQ(ledger::render_baseline({}, kGenerated),
            "{\n"
            "  \"version\": 2,\n"
            "  \"generated\": \"2025-03-04T05:06:07.123Z\",\n"
            "  \"entries\": {}\n"
            "}\n");
}

TEST(BaselineRender, SortedByHashWithEscapesAndUtf8) {
  const ledger::BaselineEntries entries{
      {"ffff000000000000", {"r\"q\\", "src/\u00e9t\u00e9.ts"}},
      {"0000ffff00000000", {"tab\there", "line\nbreak\x01"}},
  };
  EXPECT_EQ(ledger::render_baseline(entries, kGenerated),
            "{\n"
            "  \"version\": 2,\n"
            "  \"generated\": \"2025-03-04T05:06:07.123Z\",\n"
            "  \"entries\": {\n"
            "    \"0000ffff00000000\": {\n"
            "      \"ruleId\": \"tab\\there\",\n"
            "      \"file\": \"line\\nbreak\\u0001\"\n"
            "    },\n"
            "    \"ffff000000000000\": {\n"
            "      \"ruleId\": \"r\\\"q\\\\\",\n"
            "      \"file\": \"src/\u00e9t\u00e9.ts\"\n"
            "    }\n"
            "  }\n"
            "}\n");
}

// Both cases give no entries, but only the second is Loaded, so callers can tell no baseline from
// an empty one.
TEST(BaselineLoad, MissingAndEmpty) {
  test::TempDir dir;
  ledger::Baseline missing = ledger::load_baseline((dir.path() / "baseline.json").string());
  EXPECT_EQ(missing.status, ledger::BaselineStatus::Missing);
  EXPECT_TRUE(missing.entries.empty());

  test::write_file(dir.path() / "baseline.json", ledger::render_baseline({}, kGenerated));
  ledger::Baseline empty = ledger::load_baseline((dir.path() / "baseline.json").string());
  EXPECT_EQ(empty.status, ledger::BaselineStatus::Loaded);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.problem.empty());
}

// An entry may be an object with its keys in any order, or a two-item array of rule then file.
TEST(BaselineLoad, ObjectAndArrayEntriesLoadAlike) {
  test::TempDir dir;
  test::write_file(dir.path() / "baseline.json",
                   R"({"entries": {"aaaa": {"file": "src/a.ts", "ruleId": "as-any-cast", "count": 3},)"
                   R"( "bbbb": ["ts-ignore", "src/b.ts"]}})");
  ledger::Baseline b = ledger::load_baseline((dir.path() / "baseline.json").string());
  ASSERT_EQ(b.status, ledger::BaselineStatus::Loaded) << b.problem;
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries.at("aaaa").ruleId, "as-any-cast");
  EXPECT_EQ(b.entries.at("aaaa").file, "src/a.ts");
  EXPECT_EQ(b.entries.at("bbbb").ruleId, "ts-ignore");
  EXPECT_EQ(b.entries.at("bbbb").file, "src/b.ts");
}

// A file written before counts were kept (no version, or version 1) holds no count: its
// entries load with 0, which the ratchet reads as "as many as there are now". From
// version 2 an entry without "count" is one violation.
TEST(BaselineLoad, CountsFollowTheVersion) {
  const struct {
    const char* name;
    std::string text;
    std::size_t count;
  } cases[] = {
      {"no version", R"({"entries": {"h": {"ruleId": "r", "file": "f"}}})", 0},
      {"version 1", R"({"version": 1, "entries": {"h": {"ruleId": "r", "file": "f"}}})", 0},
      {"version 1 as an array", R"({"version": 1, "entries": {"h": ["r", "f"]}})", 0},
      {"version as a string", R"({"version": "2", "entries": {"h": {"ruleId": "r", "file": "f"}}})", 0},
      {"version 2", R"({"version": 2, "entries": {"h": {"ruleId": "r", "file": "f"}}})", 1},
      {"version 2 as an array", R"({"version": 2, "entries": {"h": ["r", "f"]}})", 1},
      {"version 2 counted", R"({"version": 2, "entries": {"h": {"ruleId": "r", "file": "f", "count": 3}}})", 3},
      {"a later version", R"({"version": 7, "entries": {"h": {"ruleId": "r", "file": "f"}}})", 1},
      {"count before the version", R"({"entries": {"h": {"count": 4, "ruleId": "r", "file": "f"}}, "version": 2})", 4},
  };
  // Both readers must agree on each count. A string version reads as no version, version 7 reads
  // like 2, and a count placed before the version key is still honoured.
  for (const auto& c : cases)
    for (auto reader : {ledger::BaselineReader::LayoutFirst, ledger::BaselineReader::General}) {
      const ledger::Baseline b = ledger::parse_baseline(c.text, reader);
      ASSERT_EQ(b.status, ledger::BaselineStatus::Loaded) << c.name << ": " << b.problem;
      ASSERT_EQ(b.entries.size(), 1u) << c.name;
      EXPECT_EQ(b.entries.at("h").count, c.count) << c.name;
    }
}

TEST(BaselineLoad, ABadCountVoidsTheFile) {
  // Zero, negative, fractional, quoted and null counts, and 4294967296 (one past the 32-bit
  // range), each make the whole file Malformed, with the count's text echoed in the problem.
  for (const std::string count : {"0", "-1", "1.5", "\"3\"", "null", "4294967296"}) {
    const std::string text =
        R"({"version": 2, "entries": {"h": {"ruleId": "r", "file": "f", "count": )" + count + "}}}";
    const ledger::Baseline b = ledger::parse_baseline(text);
    EXPECT_EQ(b.status, ledger::BaselineStatus::Malformed) << count;
    EXPECT_EQ(b.problem, "invalid count " + count + ", expected a positive integer") << count;
  }
}

// One bad entry voids the whole file, so even the good entry beside it is not loaded.
TEST(BaselineLoad, MalformedFilesVoidEveryEntry) {
  const std::string good = R"("aaaa": {"ruleId": "as-any-cast", "file": "src/a.ts"})";
  struct Case {
    const char* name;
    std::string text;
    std::string problem;  // empty: only require some problem
  };
  const Case cases[] = {
      {"not JSON", "{\"entries\": {", ""},
      {"empty file", "", ""},
      {"top level is an array", "[]", "\"entries\" is not an object"},
      {"no entries key", R"({"version": 1})", "\"entries\" is not an object"},
      {"entries is an array", R"({"entries": []})", "\"entries\" is not an object"},
      {"one entry without file", "{\"entries\": {" + good + R"(, "bbbb": {"ruleId": "x"}}})", "missing field `file`"},
      {"entry without ruleId", R"({"entries": {"aaaa": {"file": "src/a.ts"}}})", "missing field `ruleId`"},
      {"file is a number", R"({"entries": {"aaaa": {"ruleId": "x", "file": 7}}})",
       "invalid type: integer `7`, expected a string"},
      {"entry is a string", R"({"entries": {"aaaa": "as-any-cast"}})", ""},
      {"array of one string", R"({"entries": {"aaaa": ["as-any-cast"]}})", ""},
      {"array of three strings", R"({"entries": {"aaaa": ["a", "b", "c"]}})", ""},
      {"not UTF-8", "{\"entries\": {}, \"x\": \"\xc3\"}", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::write_file(dir.path() / "baseline.json", c.text);
    ledger::Baseline b = ledger::load_baseline((dir.path() / "baseline.json").string());
    EXPECT_EQ(b.status, ledger::BaselineStatus::Malformed) << c.name;
    EXPECT_TRUE(b.entries.empty()) << c.name;
    EXPECT_FALSE(b.problem.empty()) << c.name;
    if (!c.problem.empty()) {
      EXPECT_EQ(b.problem, c.problem) << c.name;
    }
  }
}

// A directory at the path is Malformed with the system's error text, not Missing.
TEST(BaselineLoad, DirectoryAtThePathIsMalformed) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "baseline.json");
  ledger::Baseline b = ledger::load_baseline((dir.path() / "baseline.json").string());
  EXPECT_EQ(b.status, ledger::BaselineStatus::Malformed);
  EXPECT_EQ(b.problem, "Is a directory");
}

TEST(BaselineWrite, ViolationsBecomeEntriesByLineHash) {
  test::TempDir dir;
  const std::string path = (dir.path() / "baseline.json").string();
  const Violation a = violation("as-any-cast", "src/a.ts", "const x = foo as any;");
  Violation a_again = a;
  a_again.line = 40;  // the duplicated line elsewhere in the file
  const Violation b = violation("ts-ignore", "src/b.ts", "// @ts-ignore");

  // Three violations given out of order become 2 entries, because a and a_again differ only in
  // line number, which the hash leaves out. The return value is the number of entries written.
  auto written = ledger::write_baseline(path, {b, a, a_again}, kGenerated);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 2u);

  ledger::Baseline loaded = ledger::load_baseline(path);
  ASSERT_EQ(loaded.status, ledger::BaselineStatus::Loaded) << loaded.problem;
  // The duplicated line is one entry that counts two.
  const ledger::BaselineEntries expected{{ledger::line_hash(a), {"as-any-cast", "src/a.ts", 2}},
                                         {ledger::line_hash(b), {"ts-ignore", "src/b.ts", 1}}};
  ASSERT_EQ(loaded.entries.size(), 2u);
  for (const auto& [hash, entry] : expected) {
    ASSERT_TRUE(loaded.entries.contains(hash));
    EXPECT_EQ(loaded.entries.at(hash).ruleId, entry.ruleId);
    EXPECT_EQ(loaded.entries.at(hash).file, entry.file);
    EXPECT_EQ(loaded.entries.at(hash).count, entry.count);
  }
  // The same state in another order gives the same bytes.
  EXPECT_EQ(test::read_file(path), ledger::render_baseline(expected, kGenerated));
  ASSERT_TRUE(ledger::write_baseline(path, {a_again, b, a}, kGenerated));
  EXPECT_EQ(test::read_file(path), ledger::render_baseline(expected, kGenerated));
}

TEST(BaselineWrite, LaterViolationWithEqualHashWins) {
  // "|" is not escaped, so these two join to the same text and hash.
  const Violation first = violation("rule|x", "a.ts", "line");
  const Violation second = violation("rule", "x|a.ts", "line");
  ASSERT_EQ(ledger::line_hash(first), ledger::line_hash(second));
  test::TempDir dir;
  const std::string path = (dir.path() / "baseline.json").string();
  auto written = ledger::write_baseline(path, {first, second}, kGenerated);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 1u);
  ledger::Baseline loaded = ledger::load_baseline(path);
  ASSERT_EQ(loaded.entries.size(), 1u);
  // With equal hashes, the single entry keeps the rule and file of the violation that came later
  // in the list.
  EXPECT_EQ(loaded.entries.begin()->second.ruleId, "rule");
  EXPECT_EQ(loaded.entries.begin()->second.file, "x|a.ts");
}

TEST(BaselineWrite, AtomicReplaceKeepsModeAndLeavesNoTempFiles) {
  test::TempDir dir;
  const fs::path path = dir.path() / "baseline.json";
  test::write_file(path, "old");
  // Mode 0600 is set first so the later stat can show the replacement kept the old permission
  // bits.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

  const ledger::BaselineEntries entries{{"c08c2bdf6a38d3b1", {"as-any-cast", "src/a.ts"}}};
  auto written = ledger::write_baseline_entries(path.string(), entries, kGenerated);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, 1u);
  EXPECT_EQ(test::read_file(path), ledger::render_baseline(entries, kGenerated));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Only baseline.json remains, so no temporary file is left after the replace.
  EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"baseline.json"});
}

TEST(BaselineWrite, FailureIsReportedAndCleansUp) {
  test::TempDir dir;
  // A non-empty directory cannot be replaced by a file.
  const fs::path path = dir.path() / "baseline.json";
  test::write_file(path / "keep", "x");
  // The error starts with "write <path>: ", and the directory is left as it was, with no temporary
  // file beside it.
  auto written = ledger::write_baseline_entries(path.string(), {}, kGenerated);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("write " + path.string() + ": ")) << written.error();
  EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"baseline.json"});

  // A missing parent directory also fails, carrying the system's "No such file or directory" text.
  auto nowhere = ledger::write_baseline_entries((dir.path() / "missing" / "baseline.json").string(), {}, kGenerated);
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().find("No such file or directory"), std::string::npos) << nowhere.error();
}

// The direct reader of the usual layout and the general JSON reader give the same
// baseline (or the same error) for every text; `direct` says which reader decides.
TEST(BaselineRead, LayoutReaderAgreesWithJsonReader) {
  // The rendered text holds a non-ASCII path and an escaped quote, which the direct reader still
  // accepts.
  const std::string rendered = ledger::render_baseline(
      {{"aa", {"as-any-cast", "src/a.ts"}}, {"bb", {"ts-suppress", "src/ü \"q\".ts"}}}, kGenerated);
  const struct {
    std::string text;
    bool direct;
  } cases[] = {
      {rendered, true},
      {R"({"entries":{}})", true},
      {" \r\n\t{ \"version\" : 1 , \"entries\" : { \"h\" : [ \"r\" , \"f\" ] } } \n", true},
      {R"({"entries":{"h":{"file":"f","extra":"x","ruleId":"r"}},"generated":"t"})", true},
      {R"({"entries":{"h":{"ruleId":"r\n\t\\\/\"","file":"f\b\f\r"}}})", true},
      {R"({"version":2,"entries":{"h":{"ruleId":"r","file":"f","count":12}}})", true},
      {R"({"version":2,"entries":{"h":{"ruleId":"r","file":"f","count":0}}})", false},
      {R"({"version":2,"entries":{"h":{"ruleId":"r","file":"f","count":1,"count":2}}})", false},
      {R"({"version":"x","entries":{"h":{"ruleId":"r","file":"f","count":"2"}}})", false},
      {R"({"version":123456789012345678901,"entries":{"h":["r","f"]}})", false},
      {R"({"entries":{"h":{"ruleId":"\u0041","file":"f"}}})", false},  // \u escapes
      {"\xEF\xBB\xBF{\"entries\":{}}", false},                         // byte-order mark
      {R"({"entries":{"h":["r","f"],"h":["s","g"]}})", false},         // repeated hash: the last wins
      {R"({"entries":{"h":{"ruleId":"r","ruleId":"s","file":"f"}}})", false},
      {R"({"entries":{},"entries":{"h":["r","f"]}})", false},
      {R"({"entries":{},"entries":5})", false},
      {R"({"version":1.5,"entries":{}})", false},
      {R"({"version":-1,"entries":{}})", false},
      {R"({"version":01,"entries":{}})", false},
      {R"({"version":null,"entries":{}})", false},
      {R"({"entries":{"h":{"ruleId":"r","file":7}}})", false},
      {R"({"entries":{"h":{"ruleId":"r"}}})", false},
      {R"({"entries":{"h":["r","f","x"]}})", false},
      {R"({"entries":{"h":{"ruleId":"r","file":"f"}}} x)", false},
      {R"({"entries":{"h":{"ruleId":"r","file":"f"})", false},
      {"{\"entries\":{\"h\":[\"r\",\"a\tb\"]}}", false},  // a raw control character
      {R"({"version":1})", false},
      {R"([])", false},
      {"", false},
  };
  // Status, problem and every entry must match between parse_baseline's default reader and the
  // general one.
  for (const auto& c : cases) {
    const ledger::Baseline direct = ledger::parse_baseline(c.text);
    const ledger::Baseline general = ledger::parse_baseline(c.text, ledger::BaselineReader::General);
    EXPECT_EQ(direct.status, general.status) << c.text;
    EXPECT_EQ(direct.problem, general.problem) << c.text;
    ASSERT_EQ(direct.entries.size(), general.entries.size()) << c.text;
    // Both entry sets are walked in step, and the size assertion above keeps the second iterator
    // in range.
    for (auto a = direct.entries.begin(), b = general.entries.begin(); a != direct.entries.end(); ++a, ++b) {
      EXPECT_EQ(a->first, b->first) << c.text;
      EXPECT_EQ(a->second.ruleId, b->second.ruleId) << c.text;
      EXPECT_EQ(a->second.file, b->second.file) << c.text;
      EXPECT_EQ(a->second.count, b->second.count) << c.text;
    }
    // read_baseline_layout must accept exactly the texts marked direct.
    EXPECT_EQ(ledger::read_baseline_layout(c.text).has_value(), c.direct) << c.text;
  }
}

}  // namespace
}  // namespace kestrane
