// diff-shape: areas below the configured roots, the inclusive limit, the listed areas.
#include <gtest/gtest.h>

#include "core/checkers/diff_shape.hpp"

namespace kestrane::checkers {
namespace {

CheckerOutput shape(const std::vector<std::string>& files, util::Json table = util::Json::object(),
                    std::string mode = "staged", std::vector<std::string> roots = {"src"}) {
  Config config;
  config.roots = std::move(roots);
  return diff_shape::run(config, table, CheckerContext{std::move(mode), files});
}

std::vector<std::string> under_src(std::initializer_list<char> dirs) {
  std::vector<std::string> files;
  for (char d : dirs) files.push_back(std::string("src/") + d + "/x.ts");
  return files;
}

TEST(DiffShape, AreaOfAFile) {
  const std::vector<std::string> roots{"src", "packages/web", "lib"};
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"src/a/x.ts", "src/a"},
      {"src/a/b/c/x.ts", "src/a"},
      {"src/index.ts", "src/index.ts"},
      {"src", "src/(root)"},
      {"packages/web/ui/button.tsx", "packages/web/ui"},
      {"srcx/a.ts", std::nullopt},
      {"docs/a.ts", std::nullopt},
      {"lib/a.ts", "lib/a.ts"},
  };
  for (const auto& [file, area] : cases) EXPECT_EQ(diff_shape::area_of(file, roots), area) << file;
  // The first matching root wins, spelled as configured.
  EXPECT_EQ(diff_shape::area_of("src/web/a.ts", {"src", "src/web"}), "src/web");
}

TEST(DiffShape, SixAreasOverTheDefaultBlock) {
  auto out = shape(under_src({'f', 'b', 'c', 'd', 'e', 'a'}));
  ASSERT_EQ(out.violations.size(), 1u);
  const Violation& v = out.violations[0];
  EXPECT_EQ(v.ruleId, "diff-shape-mixed-concerns");
  EXPECT_EQ(v.severity, "high");
  EXPECT_EQ(v.category, "hygiene");
  EXPECT_EQ(v.file, "src/f/x.ts");  // the first candidate
  EXPECT_EQ(v.line, 1u);
  EXPECT_EQ(v.lineText, "");
  EXPECT_EQ(v.snippet, "staged files span 6 areas (max 5)");
  EXPECT_EQ(v.resolution, "Split into focused commits. Areas: src/a, src/b, src/c, src/d, src/e, src/f");
  EXPECT_TRUE(out.errors.empty());
}

TEST(DiffShape, LimitIsInclusiveAndConfigurable) {
  EXPECT_TRUE(shape(under_src({'a', 'b', 'c', 'd', 'e'})).violations.empty());
  // Several files in one area count once.
  EXPECT_TRUE(shape({"src/a/1.ts", "src/a/2.ts", "src/a/3/4.ts", "src/b.ts"}, {{"maxDirs", 2}}).violations.empty());

  auto zero = shape({"src/a.ts"}, {{"maxDirs", 0}});
  ASSERT_EQ(zero.violations.size(), 1u);
  EXPECT_EQ(zero.violations[0].snippet, "staged files span 1 areas (max 0)");
  // A maxDirs that is not a non-negative integer counts as absent.
  for (util::Json bad : {util::Json(-1), util::Json(2.0), util::Json("1")})
    EXPECT_TRUE(shape(under_src({'a', 'b', 'c'}), {{"maxDirs", bad}}).violations.empty()) << bad.dump();
  EXPECT_TRUE(shape(under_src({'a', 'b', 'c'}), util::Json(true)).violations.empty());
}

TEST(DiffShape, TwelveAreasListTheFirstEightSorted) {
  auto out = shape(under_src({'l', 'k', 'j', 'i', 'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a'}));
  ASSERT_EQ(out.violations.size(), 1u);
  EXPECT_EQ(out.violations[0].snippet, "staged files span 12 areas (max 5)");
  EXPECT_EQ(out.violations[0].resolution,
            "Split into focused commits. Areas: src/a, src/b, src/c, src/d, src/e, src/f, src/g, src/h");
}

TEST(DiffShape, OnlyStagedRunsAndOnlyFilesUnderRoots) {
  auto many = under_src({'a', 'b', 'c', 'd', 'e', 'f'});
  EXPECT_TRUE(shape(many, util::Json::object(), "file").violations.empty());
  EXPECT_TRUE(shape(many, util::Json::object(), "full").violations.empty());
  EXPECT_TRUE(shape({"a/x.ts", "b/x.ts", "c/x.ts", "d/x.ts", "e/x.ts", "f/x.ts"}).violations.empty());
  // Byte order: upper case sorts before lower case.
  auto out = shape({"src/b.ts", "src/B.ts"}, {{"maxDirs", 1}});
  ASSERT_EQ(out.violations.size(), 1u);
  EXPECT_EQ(out.violations[0].resolution, "Split into focused commits. Areas: src/B.ts, src/b.ts");
}

}  // namespace
}  // namespace kestrane::checkers
