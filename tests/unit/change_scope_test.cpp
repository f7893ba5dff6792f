// What makes a commit's checker phase cost what the change costs: the clone index's
// fingerprints, the normalised and expanded roots, solution-style tsconfig files, the
// budget and the touched-files filter.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/checkers/clone_index.hpp"
#include "core/checkers/commit_scope.hpp"
#include "core/checkers/tsconfig.hpp"
#include "core/roots.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;
using checkers::clone_index::fingerprints;

// True as soon as any hash of a is found in b. std::binary_search needs b sorted ascending, and
// each call passes fingerprints' result straight in as b.
bool share(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  for (auto h : a)
    if (std::binary_search(b.begin(), b.end(), h)) return true;
  return false;
}

// 60 distinct tokens, laid out in two different ways.
std::string body(bool spread) {
  std::string text;
  // Each of the 20 steps adds one statement, either as "v3=3;" or, when spread, as "v3 =\n  3;".
  // Both forms give the same tokens with different white space.
  for (int i = 0; i < 20; ++i) text += "v" + std::to_string(i) + (spread ? " =\n  " : "=") + std::to_string(i) + ";";
  return text;
}

TEST(CloneIndex, ASharedRunOfMinTokensSharesAFingerprint) {
  // shared is reused by the loop below, which drops 0, 7, 14, 21, 28 and 35 leading characters. A
  // cut can fall inside a token, and a shared fingerprint must still be found at a 20-token
  // minimum.
  const std::string shared = body(false);
  // The same tokens with other white space, amid different code, are found; texts that
  // only share runs shorter than the minimum are not.
  EXPECT_TRUE(share(fingerprints("function a() {" + shared + "}", 50),
                    fingerprints("export const other = 1;\n" + body(true) + "\nfoo(bar);", 50)));
  // The two texts agree only on "const a = 1; const b = 2;", a run far below the 50-token minimum,
  // so no hash may match.
  EXPECT_FALSE(share(fingerprints("const a = 1; const b = 2; const c = 3;", 50),
                     fingerprints("const a = 1; const b = 2; let z = 9;", 50)));
  // Every hash of a text is kept for any run as long as the minimum, however the text
  // around it is cut.
  for (std::size_t cut = 0; cut < 40; cut += 7)
    EXPECT_TRUE(share(fingerprints(shared.substr(cut), 20), fingerprints("x;" + shared, 20))) << cut;
}

TEST(CloneIndex, SerialisedIndexReadsBackAndJunkIsEmpty) {
  checkers::clone_index::Index index;
  index["src/a.ts"] = {12, 34, {1, 2, 3}};
  // A key with a space, a negative second field (read back below as mtimeNs) and an empty hash
  // list must all survive the round trip.
  index["src/b c.ts"] = {0, -5, {}};
  const std::string bytes = checkers::clone_index::serialise(index);
  auto back = checkers::clone_index::deserialise(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back["src/a.ts"].hashes, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(back["src/b c.ts"].mtimeNs, -5);
  // Empty input, text that is not the format, and the real bytes cut short by three must each give
  // an empty index. The truncated case shows that entries before the cut are dropped too.
  for (std::string junk : {std::string(), std::string("nonsense"), bytes.substr(0, bytes.size() - 3)})
    EXPECT_TRUE(checkers::clone_index::deserialise(junk).empty()) << junk.size();
}

TEST(CloneIndex, RelatedFilesFollowTheTreeAndItsChanges) {
  TempDir dir;
  const std::string root = dir.path().string();
  write_file(dir.path() / "src/a.ts", body(false));
  write_file(dir.path() / "src/deep/b.ts", body(true));
  write_file(dir.path() / "src/c.ts", "export const unrelated = 1;\n");
  // A copy of a.ts under node_modules is not reported, so the walk leaves that directory out. The
  // changed file a.ts never lists itself.
  write_file(dir.path() / "src/node_modules/d.ts", body(false));
  checkers::clone_index::Index index;
  const std::set<std::string> exts{".ts"};
  // The first call reads every file into the empty index, so the index is reported as changed.
  auto first = checkers::clone_index::related_files(index, root, {root + "/src"}, exts, {"src/a.ts"}, 50);
  EXPECT_EQ(first.related, (std::vector<std::string>{"src/deep/b.ts"}));
  EXPECT_TRUE(first.indexChanged);
  // With nothing edited, the same index gives the same answer and is not marked changed.
  auto again = checkers::clone_index::related_files(index, root, {root + "/src"}, exts, {"src/a.ts"}, 50);
  EXPECT_EQ(again.related, first.related);
  EXPECT_FALSE(again.indexChanged);
  // A file edited since is read again.
  write_file(dir.path() / "src/c.ts", "// now a copy\n" + body(false));
  auto edited = checkers::clone_index::related_files(index, root, {root + "/src"}, exts, {"src/a.ts"}, 50);
  // c.ts now holds a copy of the shared run and joins the sorted result.
  EXPECT_EQ(edited.related, (std::vector<std::string>{"src/c.ts", "src/deep/b.ts"}));
  EXPECT_TRUE(edited.indexChanged);
}

TEST(Roots, NormalisedExpandedAndKeptInside) {
  TempDir dir;
  const std::string top = dir.path().string();
  for (const char* made : {"packages/a/src", "packages/b/src", "packages/c/lib", "packages/.hidden/src",
                           "packages/node_modules/src", "apps/web/x/src", "apps/api/src"})
    fs::create_directories(dir.path() / made);
  const std::set<std::string> skip{"node_modules"};
  struct Case {
    std::vector<std::string> written;
    std::vector<std::string> roots;
    std::size_t warnings;
  };
  // "./src/" and "src" collapse into one root. Each of the four escapes, relative or absolute, is
  // dropped with its own warning. An absolute path inside the tree becomes relative. "*" skips
  // .hidden, node_modules (from skip) and c, which has no src. "**" matches at any depth and is
  // sorted. A glob with no match adds nothing and no warning, while the plain "lib", absent at the
  // top, is still kept.
  const std::vector<Case> cases{
      {{"src"}, {"src"}, 0},
      {{"./src/", "src"}, {"src"}, 0},
      {{"../../x", "src/../../x", "../../../../usr", "/usr"}, {}, 4},
      {{top + "/packages/a/src"}, {"packages/a/src"}, 0},
      {{"packages/*/src"}, {"packages/a/src", "packages/b/src"}, 0},
      {{"apps/**/src"}, {"apps/api/src", "apps/web/x/src"}, 0},
      {{"packages/*/nothing", "lib"}, {"lib"}, 0},
  };
  for (const auto& c : cases) {
    ResolvedRoots resolved = resolve_roots(top, c.written, skip);
    EXPECT_EQ(resolved.roots, c.roots) << c.written.front();
    EXPECT_EQ(resolved.warnings.size(), c.warnings) << c.written.front();
  }
  EXPECT_EQ(resolve_roots(top, {"src/../../x"}, skip).warnings.front(),
            "root \"src/../../x\" leaves the repository — ignored");
}

TEST(Tsconfig, SolutionStyleStandsForItsReferences) {
  // Comments and trailing commas go, but "//" inside a string stays. A line comment leaves its
  // newline, and the block comment leaves a single space, giving three spaces after the comma.
  EXPECT_EQ(checkers::tsconfig::strip_jsonc("{\n // c\n \"a\": [1, 2,], /* x */ \"s\": \"//not\",\n}"),
            "{\n \n \"a\": [1, 2],   \"s\": \"//not\"\n}");
  TempDir dir;
  const std::string root = dir.path().string();
  write_file(dir.path() / "tsconfig.json",
             "{ // solution\n \"files\": [],\n \"references\": [{\"path\": \"./tsconfig.build.json\"}, {\"path\": "
             "\"pkg\"}, {\"path\": \"../outside\"},]\n}\n");
  write_file(dir.path() / "tsconfig.build.json", "{\"include\": [\"src\"]}");
  write_file(dir.path() / "pkg/tsconfig.json",
             "{\"files\": [], \"references\": [{\"path\": \"../tsconfig.build.json\"}]}");
  write_file(dir.path() / "plain.json", "{\"files\": []}");
  // The solution file has empty files plus references, so it is replaced by what it references.
  // pkg refers back to tsconfig.build.json, which is listed once, and ../outside adds nothing.
  EXPECT_EQ(checkers::tsconfig::checked_projects(root, {"tsconfig.json"}),
            (std::vector<std::string>{"tsconfig.build.json"}));
  // plain.json has empty files but no references, so it is checked as itself.
  EXPECT_EQ(checkers::tsconfig::checked_projects(root, {"plain.json", "tsconfig.build.json"}),
            (std::vector<std::string>{"plain.json", "tsconfig.build.json"}));

  // Which projects a change's files may be in.
  write_file(dir.path() / "web/tsconfig.json", "{\"include\": [\"app/**/*.ts\", \"../shared/x.ts\"]}");
  write_file(dir.path() / "tools/tsconfig.json", "{\"compilerOptions\": {}}");
  write_file(dir.path() / "one/tsconfig.json", "{\"files\": [\"./main.ts\"]}");
  struct Case {
    const char* project;
    std::vector<std::string> files;
    bool holds;
  };
  // include patterns are read from the project's own directory. So "../shared/x.ts" reaches
  // outside it, and "webapp" does not match merely by sharing the "web" prefix. A project with
  // neither files nor include holds only its own directory. A project that is missing is taken to
  // hold anything.
  const std::vector<Case> cases{
      {"web/tsconfig.json", {"web/app/a/b.ts"}, true},  {"web/tsconfig.json", {"web/other.ts"}, false},
      {"web/tsconfig.json", {"shared/x.ts"}, true},     {"web/tsconfig.json", {"webapp/app/x.ts"}, false},
      {"tools/tsconfig.json", {"tools/x.ts"}, true},    {"tools/tsconfig.json", {"src/x.ts"}, false},
      {"one/tsconfig.json", {"one/main.ts"}, true},     {"one/tsconfig.json", {"one/other.ts"}, false},
      {"tsconfig.build.json", {"src/deep/x.ts"}, true}, {"missing/tsconfig.json", {"x.ts"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkers::tsconfig::may_hold(root, c.project, c.files), c.holds) << c.project << " " << c.files[0];
}

TEST(CommitScope, BudgetAndTouchedFiles) {
  // Only checkers in the run's list count: "other" is ignored despite 99 s, and jscpd stays under
  // the 3 s budget.
  EXPECT_EQ(checkers::over_budget({"tsc", "jscpd", "knip"}, {{"tsc", 14.2}, {"jscpd", 1.0}, {"other", 99}}, 3.0),
            (std::map<std::string, double>{{"tsc", 14.2}}));
  // Durations are printed to one decimal, so 20.06 becomes 20.1, and the budget 3 is printed as "3
  // s".
  EXPECT_EQ(checkers::deferred_note({{"depcruise", 20.06}, {"tsc", 14.24}}, 3),
            "deferred to CI: depcruise (20.1 s), tsc (14.2 s) — over the 3 s commit budget; `kestrane --diff <base>` "
            "runs every checker");
  std::vector<Violation> found(3);
  found[0].file = "src/a.ts";
  found[1].file = "src/b.ts";
  found[2].file = "";
  // Only the b.ts violation is removed, and the count returned is the number removed. A violation
  // with an empty file is not tied to any file and is kept.
  EXPECT_EQ(checkers::keep_touched(found, {"src/a.ts"}), 1u);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].file, "src/a.ts");
}

// A commit's tools are stopped at three times the budget, where their own limit allows more.
TEST(CommitScope, TimeLimitsAtTheBudgetsScale) {
  EXPECT_EQ(checkers::commit_time_limit(3), 9);
  // 3 × 0.5 = 1.5 comes out as the whole number 2. An infinite budget stays infinite.
  EXPECT_EQ(checkers::commit_time_limit(0.5), 2);
  EXPECT_TRUE(std::isinf(checkers::commit_time_limit(std::numeric_limits<double>::infinity())));
  std::map<std::string, std::shared_ptr<const nlohmann::json>> tables{
      {"tsc", std::make_shared<const nlohmann::json>(nlohmann::json::object())},
      {"jscpd", std::make_shared<const nlohmann::json>(nlohmann::json{{"timeoutSeconds", 5}, {"minTokens", 30}})},
      {"knip", std::make_shared<const nlohmann::json>(nlohmann::json{{"timeoutSeconds", 60}})},
      {"odd", std::make_shared<const nlohmann::json>(nlohmann::json(true))},
  };
  // The set names the tables that were given a limit. tsc had none and gets 9, knip's 60 is
  // lowered to 9, and jscpd's 5 is already below 9 and is left alone. "odd", whose table is not an
  // object, is also named.
  EXPECT_EQ(checkers::cap_time_limits(tables, 9), (std::set<std::string>{"knip", "odd", "tsc"}));
  EXPECT_EQ(*tables.at("tsc"), (nlohmann::json{{"timeoutSeconds", 9.0}}));
  EXPECT_EQ(*tables.at("jscpd"), (nlohmann::json{{"timeoutSeconds", 5}, {"minTokens", 30}}));
  EXPECT_EQ(tables.at("knip")->at("timeoutSeconds"), 9.0);
  // An infinite cap lowers nothing, so no table is named.
  EXPECT_TRUE(checkers::cap_time_limits(tables, std::numeric_limits<double>::infinity()).empty());
  EXPECT_EQ(checkers::stopped_note("tsc", 9, 3),
            "tsc: stopped at 9 s (3 × the 3 s commit budget) — not checked in this commit");
}

}  // namespace
}  // namespace kestrane::test
