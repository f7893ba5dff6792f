// diff-shape: areas below the configured roots, the inclusive limit, the listed areas.
#include <gtest/gtest.h>

#include "core/checkers/diff_shape.hpp"

namespace kestrane::checkers {
namespace {

// Runs the checker on a Config that sets only the roots. By default it uses an empty settings
// table, the "staged" mode and the single root "src", so each test spells out only what it varies.
CheckerOutput shape(const std::vector<std::string>& files, util::Json table = util::Json::object(),
                    std::string mode = "staged", std::vector<std::string> roots = {"src"}) {
  Config config;
  config.roots = std::move(roots);
  return diff_shape::run(config, table, CheckerContext{std::move(mode), files});
}

// One file per area: 'a' gives "src/a/x.ts", so n distinct letters make n distinct areas under the
// default root.
std::vector<std::string> under_src(std::initializer_list<char> dirs) {
  std::vector<std::string> files;
  for (char d : dirs) files.push_back(std::string("src/") + d + "/x.ts");
  return files;
}

// The area is the matching root plus the first directory below it, however deep the file sits. A
// file directly in a root belongs to the root itself. The root path alone becomes "<root>/(root)".
// A path that only shares a prefix with a root, such as "srcx", has no area.
TEST(DiffShape, AreaOfAFile) {
  const std::vector<std::string> roots{"src", "packages/web", "lib"};
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"src/a/x.ts", "src/a"},
      {"src/a/b/c/x.ts", "src/a"},
      {"src/index.ts", "src"},
      {"src", "src/(root)"},
      {"packages/web/ui/button.tsx", "packages/web/ui"},
      {"srcx/a.ts", std::nullopt},
      {"docs/a.ts", std::nullopt},
      {"lib/a.ts", "lib"},
  };
  for (const auto& [file, area] : cases) EXPECT_EQ(diff_shape::area_of(file, roots), area) << file;
  // The first matching root wins, spelled as configured.
  EXPECT_EQ(diff_shape::area_of("src/web/a.ts", {"src", "src/web"}), "src/web");
}

// The default limit is 5 (the snippet reads "max 5"), so six areas give exactly one violation for
// the whole change, not one per file.
TEST(DiffShape, SixAreasOverTheDefaultBlock) {
  auto out = shape(under_src({'f', 'b', 'c', 'd', 'e', 'a'}));
  ASSERT_EQ(out.violations.size(), 1u);
  const Violation& v = out.violations[0];
  EXPECT_EQ(v.ruleId, "diff-shape-mixed-concerns");
  EXPECT_EQ(v.severity, "medium");  // advice unless the table asks for more
  EXPECT_EQ(v.category, "hygiene");
  EXPECT_EQ(v.file, "src/f/x.ts");  // the first candidate
  EXPECT_EQ(v.line, 1u);
  EXPECT_EQ(v.lineText, "");
  EXPECT_EQ(v.snippet, "staged files span 6 areas (max 5)");
  EXPECT_EQ(v.resolution, "Split into focused commits. Areas: src/a, src/b, src/c, src/d, src/e, src/f");
  EXPECT_TRUE(out.errors.empty());
  // A "severity" in the settings table replaces the default medium.
  EXPECT_EQ(shape(under_src({'f', 'b', 'c', 'd', 'e', 'a'}), {{"severity", "high"}}).violations.at(0).severity, "high");
}

// Files directly under a root are that root's one area: six new files in src/ are one.
TEST(DiffShape, FilesDirectlyUnderARootAreOneArea) {
  // All six files sit directly in src, so they count as the single area "src".
  EXPECT_TRUE(shape({"src/a.ts", "src/b.ts", "src/c.ts", "src/d.ts", "src/e.ts", "src/f.ts"}).violations.empty());
  // The areas here are "src" and "src/x": two, which a limit of 2 still allows.
  EXPECT_TRUE(shape({"src/a.ts", "src/b.ts", "src/x/c.ts"}, {{"maxDirs", 2}}).violations.empty());
}

TEST(DiffShape, LimitIsInclusiveAndConfigurable) {
  // Exactly five areas against the default of five is not a violation: the check is "more than",
  // not "at least".
  EXPECT_TRUE(shape(under_src({'a', 'b', 'c', 'd', 'e'})).violations.empty());
  // Several files in one area count once.
  EXPECT_TRUE(shape({"src/a/1.ts", "src/a/2.ts", "src/a/3/4.ts", "src/b.ts"}, {{"maxDirs", 2}}).violations.empty());

  // With a limit of 0, even one area is too many, and the snippet keeps the plain "areas" wording
  // for a count of 1.
  auto zero = shape({"src/a.ts"}, {{"maxDirs", 0}});
  ASSERT_EQ(zero.violations.size(), 1u);
  EXPECT_EQ(zero.violations[0].snippet, "staged files span 1 areas (max 0)");
  // A maxDirs that is not a non-negative integer counts as absent.
  for (util::Json bad : {util::Json(-1), util::Json(2.0), util::Json("1")})
    EXPECT_TRUE(shape(under_src({'a', 'b', 'c'}), {{"maxDirs", bad}}).violations.empty()) << bad.dump();
  // A settings value that is not an object is treated like an empty table, so the default limit of
  // 5 applies and three areas pass.
  EXPECT_TRUE(shape(under_src({'a', 'b', 'c'}), util::Json(true)).violations.empty());
}

// The snippet counts all twelve areas, while the resolution lists only the first eight in sorted
// order, src/a to src/h, whatever order the files came in.
TEST(DiffShape, TwelveAreasListTheFirstEightSorted) {
  auto out = shape(under_src({'l', 'k', 'j', 'i', 'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a'}));
  ASSERT_EQ(out.violations.size(), 1u);
  EXPECT_EQ(out.violations[0].snippet, "staged files span 12 areas (max 5)");
  EXPECT_EQ(out.violations[0].resolution,
            "Split into focused commits. Areas: src/a, src/b, src/c, src/d, src/e, src/f, src/g, src/h");
}

// Only the "staged" mode is checked. Files outside every root have no area, so six top-level
// directories count as zero areas.
TEST(DiffShape, OnlyStagedRunsAndOnlyFilesUnderRoots) {
  auto many = under_src({'a', 'b', 'c', 'd', 'e', 'f'});
  EXPECT_TRUE(shape(many, util::Json::object(), "file").violations.empty());
  EXPECT_TRUE(shape(many, util::Json::object(), "full").violations.empty());
  EXPECT_TRUE(shape({"a/x.ts", "b/x.ts", "c/x.ts", "d/x.ts", "e/x.ts", "f/x.ts"}).violations.empty());
  // Byte order: upper case sorts before lower case.
  auto out = shape({"src/b/x.ts", "src/B/x.ts"}, {{"maxDirs", 1}});
  ASSERT_EQ(out.violations.size(), 1u);
  // "src/B" comes before "src/b" because 'B' (0x42) sorts below 'b' (0x62) in a byte comparison.
  EXPECT_EQ(out.violations[0].resolution, "Split into focused commits. Areas: src/B, src/b");
}

// A rename of one symbol or module path across many packages is one concern; anything
// else in the same commit is not.
TEST(DiffShape, OneRenameIsOneConcern) {
  // A git diff header for one modified file, which the cases below prepend to their hunks.
  const std::string header =
      "diff --git a/packages/a/x.ts b/packages/a/x.ts\nindex 1..2 100644\n--- a/packages/a/x.ts\n+++ "
      "b/packages/a/x.ts\n";
  // Two hunks that replace the same identifier, getUser with fetchUser, on every changed line.
  const std::string rename = header +
                             "@@ -1 +1 @@\n-import { getUser } from './user';\n+import { fetchUser } from './user';\n"
                             "@@ -9,2 +9,2 @@\n-  const u = getUser(id);\n-  return getUser(u.parent);\n"
                             "+  const u = fetchUser(id);\n+  return fetchUser(u.parent);\n";
  // One hunk that changes only a module path inside an import.
  const std::string path = header +
                           "@@ -3 +3 @@\n-import { x } from '../old-name/index';\n"
                           "+import { x } from '../new-name/index';\n";
  // A pure file rename: rename headers with no hunks. Placed before a symbol rename, it still
  // counts as one concern.
  const std::string renamed_file =
      "diff --git a/src/a.ts b/src/b.ts\nsimilarity index 100%\nrename from src/a.ts\nrename to src/b.ts\n";
  // The true rows are one rename, optionally with a single extra one-line pair. The false rows add
  // a hunk that adds a line, a pair that differs in more than a name, a new file, or two unrelated
  // pairs.
  const std::vector<std::pair<std::string, bool>> cases{
      {rename, true},
      {path, true},
      {renamed_file + rename, true},
      {rename + header + "@@ -20 +20 @@\n-  return 1;\n+  return 2;\n", true},  // a third pair is allowed
      {rename + header + "@@ -20 +20,2 @@\n-  return 1;\n+  log(1);\n+  return 2;\n", false},
      {rename + header + "@@ -20 +20 @@\n-  a(b);\n+  c(d, e);\n", false},
      {rename + "diff --git a/n.ts b/n.ts\nnew file mode 100644\n--- /dev/null\n+++ b/n.ts\n@@ -0,0 +1 @@\n+x\n",
       false},
      {rename + header + "@@ -30 +30 @@\n-  p(q);\n+  r(s);\n@@ -40 +40 @@\n-  t;\n+  u;\n", false},
  };
  for (const auto& [diff, one] : cases) EXPECT_EQ(diff_shape::is_one_rename(diff), one) << diff;
}

}  // namespace
}  // namespace kestrane::checkers
