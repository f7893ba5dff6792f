// type-coverage's detail output into findings and violations, on what the pinned tool
// prints with a working and with a missing compiler API.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checkers/type_coverage.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers::type_coverage {
namespace {

// "file:line text", one per finding, in order.
std::vector<std::string> render(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  // The column the tool prints is not part of the rendered form, so the comparisons check file,
  // line and text only.
  for (const auto& f : findings) out.push_back(f.file + ":" + std::to_string(f.line) + " " + f.text);
  return out;
}

// type-coverage 2.30.3 with typescript 5.9.3 or 6.0.3 (recorded).
const std::string kDetail =
    "/scratch/proj/src/a.ts:8:9: parsed\n"
    "/scratch/proj/src/a.ts:9:9: theme\n"
    "/scratch/proj/src/a.ts:9:17: parsed\n"
    "/scratch/proj/src/a.ts:9:24: theme\n"
    "/scratch/proj/src/a.ts:10:28: parsed\n"
    "/scratch/proj/src/a.ts:10:35: retries\n"
    "/scratch/proj/src/a.ts:24:28: source\n"
    "/scratch/proj/src/a.ts:25:10: source\n"
    "(392 / 400) 98.00%\n"
    "type-coverage success.\n";

// type-coverage 2.30.3 with typescript 7.0.2 (recorded; exit status 1).
const std::string kNoCompilerApi =
    "type-coverage needs the TypeScript compiler API (ts.createProgram), which typescript@7.0.2 does not export.\n"
    "Keep typescript@7.0.2 for your project and give type-coverage TypeScript 6. With npm, add this to package.json:\n"
    "  \"overrides\": { \"type-coverage-core\": { \"typescript\": \"npm:@typescript/typescript6@^6\" } }\n"
    "TypeScript 7 support: https://github.com/plantain-00/type-coverage/issues/147\n";

TEST(TypeCoverageParse, RecordedOutputs) {
  const std::vector<std::string> relative{
      "src/a.ts:8 parsed",  "src/a.ts:9 theme",    "src/a.ts:9 parsed",  "src/a.ts:9 theme",
      "src/a.ts:10 parsed", "src/a.ts:10 retries", "src/a.ts:24 source", "src/a.ts:25 source",
  };
  EXPECT_EQ(render(parse_output(kDetail, {"/scratch/proj"})), relative);
  // Without a root (the self-test) the paths stay as printed.
  auto absolute = render(parse_output(kDetail));
  ASSERT_EQ(absolute.size(), 8u);
  EXPECT_EQ(absolute[0], "/scratch/proj/src/a.ts:8 parsed");
  // The explanation printed when the compiler API is missing has no line in the file:line:column
  // shape, so it yields no findings at all.
  EXPECT_TRUE(parse_output(kNoCompilerApi, {"/scratch/proj"}).empty());
}

// Each case is one input line, the roots to remove, and the findings expected from it.
TEST(TypeCoverageParse, LineShapes) {
  struct Case {
    std::string line;
    std::vector<std::string> roots;
    std::vector<std::string> findings;
  };
  // The accepted extensions are .ts, .tsx, .mts, .cts and .d.ts, and a name must come before the
  // extension. After the column comes ": " or a space, never text directly. A line number too
  // large to fit becomes 1, and surrounding whitespace and \r are trimmed.
  const std::vector<Case> cases{
      {"src/a.ts:10:5: foo", {}, {"src/a.ts:10 foo"}},
      {"src/a.ts:10:5 foo", {}, {"src/a.ts:10 foo"}},
      {"  src/b.tsx:3:1: x.y  \r", {}, {"src/b.tsx:3 x.y"}},
      {"lib/c.mts:1:1: a", {}, {"lib/c.mts:1 a"}},
      {"lib/c.cts:2:1: a", {}, {"lib/c.cts:2 a"}},
      {"lib/types.d.ts:2:1: a", {}, {"lib/types.d.ts:2 a"}},
      {"src/a.js:10:5: foo", {}, {}},
      {"src/a.tsx.js:10:5: foo", {}, {}},
      {".ts:1:1: no name before the extension", {}, {}},
      {"src/a.ts:10: no column", {}, {}},
      {"src/a.ts:10:5:foo", {}, {}},
      {"src/a.ts:x:5: foo", {}, {}},
      {"src/a.ts:99999999999:5: too large", {}, {"src/a.ts:1 too large"}},
      // The shortest file name after which the rest fits.
      {"src/v1.ts:2:3 a.ts:4:5: nested", {}, {"src/v1.ts:2 a.ts:4:5: nested"}},
      {"src/v1.ts:2:3/a.ts:4:5: nested", {}, {"src/v1.ts:2:3/a.ts:4 nested"}},
      {"src/x.tsx:1:1: tsx, not ts + x", {}, {"src/x.tsx:1 tsx, not ts + x"}},
      {"C:\\repo\\src\\a.ts:7:1: win", {"C:/repo"}, {"src/a.ts:7 win"}},
      {"/repo/src/a.ts:1:1: in", {"/repo"}, {"src/a.ts:1 in"}},
      {"/repo2/src/a.ts:1:1: sibling", {"/repo"}, {"/repo2/src/a.ts:1 sibling"}},
      {"/elsewhere/a.ts:1:1: out", {"/repo"}, {"/elsewhere/a.ts:1 out"}},
      {"/real/repo/a.ts:1:1: canonical", {"/link/repo", "/real/repo"}, {"a.ts:1 canonical"}},
      {"(392 / 400) 98.00%", {}, {}},
  };
  // A path is made relative to whichever listed root contains it, matched at a directory boundary
  // so /repo does not claim /repo2. Backslashes are turned to slashes first, and paths outside
  // every root stay absolute.
  for (const auto& c : cases) EXPECT_EQ(render(parse_output(c.line, c.roots)), c.findings) << c.line;
}

TEST(TypeCoverageParse, Violation) {
  test::TempDir dir;
  test::write_file(dir.path() / "src/a.ts", "// head\nexport const value = JSON.parse(\"1\");\n");
  SourceLines lines(dir.path().string());
  Violation v = to_violation(lines, {"src/a.ts", "value", 2});
  EXPECT_EQ(v.ruleId, "type-coverage-uncovered");
  EXPECT_EQ(v.severity, "high");
  EXPECT_EQ(v.category, "types");
  EXPECT_EQ(v.file, "src/a.ts");
  EXPECT_EQ(v.line, 2u);
  EXPECT_EQ(v.lineText, "export const value = JSON.parse(\"1\");");
  EXPECT_EQ(v.snippet, "implicitly any: value");
  EXPECT_EQ(v.resolution, "Type this expression precisely.");
  EXPECT_EQ(v.engine, "checker:type-coverage");

  // Cut to 90 characters, not trimmed.
  const std::string text = " " + std::string(99, 'x');
  // The text is one space plus 99 x's. The whole snippet is cut to 90 characters: the 16-character
  // prefix "implicitly any: ", the kept leading space and 73 x's.
  EXPECT_EQ(to_violation(lines, {"src/a.ts", text, 1}).snippet, "implicitly any:  " + std::string(73, 'x'));
}

}  // namespace
}  // namespace kestrane::checkers::type_coverage
