// The jscpd report reader, path normalisation and clone selection, on report shapes that
// jscpd 4 (repository-relative names) and jscpd 5 (absolute names with --absolute) write.
#include <gtest/gtest.h>

#include "core/checkers/jscpd.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers::jscpd {
namespace {

using util::Json;

Json parse(const char* text) { return Json::parse(text); }

// One line per clone, "first:start-end / second:start-end (lines)", so a whole report compares as
// one string.
std::string show(const std::vector<Clone>& clones) {
  std::string out;
  for (const auto& c : clones)
    out += c.first.name + ":" + std::to_string(c.first.start) + "-" + std::to_string(c.first.end) + " / " +
           c.second.name + ":" + std::to_string(c.second.start) + "-" + std::to_string(c.second.end) + " (" +
           std::to_string(c.lines) + ")\n";
  return out;
}

TEST(JscpdParse, ReportShapes) {
  struct Case {
    const char* name;
    const char* report;
    std::string expected;  // show() of the clones
  };
  // A side's start and end fall back to startLoc.line and endLoc.line. A value that is not a
  // non-negative integer fitting u32 is skipped, leaving 1: for b.ts, start -4 gives way to 40,
  // while end 2.5 and "60" both fail, so 1. A name that is not a string is "", and a missing or
  // non-object side reads ":1-1". A lines value that is not a non-negative integer reads 0, even
  // 2.0. A duplicates element that is not an object, the 7, yields no clone.
  const std::vector<Case> cases{
      {"jscpd 4.0.5",
       R"({"statistics": {}, "duplicates": [{"format": "typescript", "lines": 33, "tokens": 0,
           "firstFile": {"name": "src/util/format-invoice.ts", "start": 9, "end": 41,
                         "startLoc": {"line": 9, "column": 42, "position": 210}, "endLoc": {"line": 41, "column": 1}},
           "secondFile": {"name": "src/util/format-order.ts", "start": 7, "end": 39,
                          "startLoc": {"line": 7, "column": 38}, "endLoc": {"line": 39, "column": 1}}}]})",
       "src/util/format-invoice.ts:9-41 / src/util/format-order.ts:7-39 (33)\n"},
      {"jscpd 5.3.2 --absolute",
       R"({"duplicates": [{"firstFile": {"end": 41, "endLoc": {"column": 1, "line": 41}, "name": "/scratch/proj/src/util/format-invoice.ts",
           "start": 9, "startLoc": {"column": 42, "line": 9}}, "format": "typescript", "isNew": false, "kind": "exact", "lines": 33,
           "secondFile": {"end": 39, "endLoc": {"line": 39}, "name": "/scratch/proj/src/util/format-order.ts", "start": 7,
           "startLoc": {"line": 7}}, "tokens": 413}], "statistics": {}})",
       "/scratch/proj/src/util/format-invoice.ts:9-41 / /scratch/proj/src/util/format-order.ts:7-39 (33)\n"},
      {"locations only",
       R"({"duplicates": [{"lines": 21, "firstFile": {"name": "a.ts", "startLoc": {"line": 10}, "endLoc": {"line": 30}},
           "secondFile": {"name": "b.ts", "start": -4, "end": 2.5, "startLoc": {"line": 40}, "endLoc": {"line": "60"}}}]})",
       "a.ts:10-30 / b.ts:40-1 (21)\n"},
      {"missing and odd sides, odd line counts",
       R"({"duplicates": [7, {"firstFile": {"name": 3, "start": 4294967296}, "lines": -1},
                          {"firstFile": [], "secondFile": {"name": "x.ts", "start": 4294967295}, "lines": "9"},
                          {"lines": 2.0}]})",
       ":1-1 / :1-1 (0)\n:1-1 / x.ts:4294967295-1 (0)\n:1-1 / :1-1 (0)\n"},
      {"no clones", R"({"duplicates": [], "statistics": {}})", ""},
      {"duplicates not an array", R"({"duplicates": {"0": {}}})", ""},
      {"not an object", R"([{"firstFile": {"name": "a.ts"}}])", ""},
  };
  // A report with no duplicates array, or one that is not an object, gives no clones rather than
  // an error.
  for (const auto& c : cases) EXPECT_EQ(show(parse_report(parse(c.report))), c.expected) << c.name;
}

TEST(JscpdParse, NamesBecomeRepositoryRelative) {
  struct Case {
    std::string name, root, expected;
  };
  // A root matches only at a path component boundary, so proj2 stays absolute. A trailing slash on
  // the root and "." components on either side are tolerated. Names outside the root, or already
  // relative, come back unchanged.
  const std::vector<Case> cases{
      {"/scratch/proj/src/util/x.ts", "/scratch/proj", "src/util/x.ts"},
      {"/scratch/proj/src/util/x.ts", "/scratch/proj/", "src/util/x.ts"},
      {"/scratch/proj/./src/x.ts", "/scratch/./proj", "src/x.ts"},
      {"/scratch/proj2/src/x.ts", "/scratch/proj", "/scratch/proj2/src/x.ts"},  // a sibling, not below
      {"/elsewhere/x.ts", "/scratch/proj", "/elsewhere/x.ts"},
      {"src/util/x.ts", "/scratch/proj", "src/util/x.ts"},  // already relative (jscpd 4 without --absolute)
      {"util/x.ts", "/scratch/proj", "util/x.ts"},
  };
  for (const auto& c : cases) EXPECT_EQ(repo_relative(c.name, c.root), c.expected) << c.name << " in " << c.root;

  // A root reached through a symbolic link still matches the real path the tool reports.
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "real/src");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  // canonical also resolves any link in the temporary directory's own path, so the name is the
  // real path the tool would report.
  const auto real = std::filesystem::canonical(dir.path() / "real");
  // The root is resolved through the link before the prefix test; a purely textual comparison of
  // link against real would leave the name absolute.
  EXPECT_EQ(repo_relative((real / "src/a.ts").string(), (dir.path() / "link").string()), "src/a.ts");
}

TEST(JscpdParse, MinTokensSetting) {
  const std::vector<std::pair<Json, std::uint64_t>> cases{
      {Json::object(), 50},        {Json(true), 50},
      {{{"minTokens", 80}}, 80},   {{{"minTokens", 0}}, 0},
      {{{"minTokens", "80"}}, 50}, {{{"minTokens", -1}}, 50},
      {{{"minTokens", 80.5}}, 50}, {{{"minTokens", nullptr}}, 50},
  };
  // min_tokens falls back to 50 unless the table is an object whose minTokens is a non-negative
  // integer. 0 is kept, while "80", -1, 80.5 and null all give 50.
  for (const auto& [table, expected] : cases) EXPECT_EQ(min_tokens(table), expected) << table.dump();
}

TEST(JscpdParse, SelectionReportsTheCandidateSide) {
  test::TempDir root;
  test::write_file(root.path() / "src/b.ts", std::string(39, '\n') + "  const dup = 1;\r\n");
  const std::vector<Clone> clones{{{"src/a.ts", 10, 30}, {"src/b.ts", 40, 60}, 21}};
  using Files = std::optional<std::vector<std::string>>;

  // With only b.ts staged, the violation sits on the staged side at that side's start. The snippet
  // names the other side with its range and the clone's line count.
  auto staged_b = select_clones(clones, Files{{"src/b.ts"}}, root.path().string());
  ASSERT_EQ(staged_b.size(), 1u);
  EXPECT_EQ(staged_b[0].ruleId, "jscpd-clone");
  EXPECT_EQ(staged_b[0].severity, "high");
  EXPECT_EQ(staged_b[0].category, "duplication");
  EXPECT_EQ(staged_b[0].file, "src/b.ts");
  EXPECT_EQ(staged_b[0].line, 40u);
  EXPECT_EQ(staged_b[0].lineText, "  const dup = 1;");
  EXPECT_EQ(staged_b[0].snippet, "duplicates src/a.ts:10-30 (21 lines)");
  EXPECT_EQ(staged_b[0].resolution, "Extract a shared util / import the existing implementation.");
  EXPECT_EQ(staged_b[0].engine, "checker:jscpd");

  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> reported;  // "file:line"
  };
  // A clone with both sides selected is reported once, on firstFile; nullopt means a full scan and
  // behaves the same. Candidate names match byte for byte, with no "./" stripping or case folding,
  // and an empty list selects nothing.
  const std::vector<Case> cases{
      {"both staged: once, on the first side", Files{{"src/b.ts", "src/a.ts"}}, {"src/a.ts:10"}},
      {"full scan", std::nullopt, {"src/a.ts:10"}},
      {"neither side staged", Files{{"src/c.ts"}}, {}},
      {"empty candidate list", Files{std::vector<std::string>{}}, {}},
      {"names compare exactly", Files{{"./src/b.ts", "src/A.ts"}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> reported;
    for (const auto& v : select_clones(clones, c.files, root.path().string()))
      reported.push_back(v.file + ":" + std::to_string(v.line));
    EXPECT_EQ(reported, c.reported) << c.name;
  }

  // "duplicates " plus this 107-character name is already 118 characters, so the 90-character cut
  // also drops the range and line count.
  const std::string long_name = "src/" + std::string(100, 'x') + ".ts";
  auto cut = select_clones({{{"src/a.ts", 1, 2}, {long_name, 3, 4}, 2}}, std::nullopt, root.path().string());
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].snippet, ("duplicates " + long_name).substr(0, 90));
  // The reported side, src/a.ts, does not exist under root, so the line text is empty rather than
  // an error.
  EXPECT_EQ(cut[0].lineText, "");  // no such file
}

}  // namespace
}  // namespace kestrane::checkers::jscpd
