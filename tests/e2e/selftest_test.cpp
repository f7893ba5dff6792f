// The self-test end to end: the built binary, the shipped rules and fixtures, and the
// project's pinned ast-grep in temporary git repositories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "core/config.hpp"
#include "core/regex/engine.hpp"
#include "core/selftest/selftest.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {
namespace fs = std::filesystem;

// The source checkout. Each test copies its rules into a temporary repository and links its
// node_modules there, so edits a test makes never touch the tree itself.
const fs::path kSource = kestrane::test::source_dir();
const std::string kCfg = ".kestrane/config.toml";

// Every run passes the same config path, relative to the repository under test, so each test
// writes its config before running.
std::vector<std::string> self_test() { return {"--self-test", "--config", kCfg}; }

// Walks PATH's colon-separated entries in order and returns the first one holding `name`, as a
// shell lookup would. It returns an empty path when PATH is unset or nothing matches, and it skips
// empty entries rather than reading them as the current directory.
fs::path find_on_path(std::string_view name) {
  // getenv is tested first because building the stream from a null pointer is undefined.
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  return {};
}

// Matches whole lines only. Prefixing a newline lets the first line match, and the required
// trailing newline keeps "OK ast x.yml" from matching "OK ast x.yml: some-rule". A last line with
// no newline after it never matches.
bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// A repository holding this project's rules and fixtures and its node_modules.
class SelfTest : public ::testing::Test {
 protected:
  // Without the pinned ast-grep every structural check would fail for the wrong reason, so the
  // test stops here with a setup hint instead.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kSource / "node_modules/.bin/ast-grep"))
        << "the pinned ast-grep is missing: run scripts/setup (npm ci) in " << kSource;
    // node_modules is only linked, since nothing changes it, while rules is copied so tests can
    // add or delete fixtures. The .gitignore entry keeps the link out of git.
    fs::create_directory_symlink(kSource / "node_modules", repo.path("node_modules"));
    fs::copy(kSource / "rules", repo.path("rules"), fs::copy_options::recursive);
    repo.write(".gitignore", "node_modules\n");
    repo.write("src/index.ts", "export const x = 1;\n");
  }

  // A PATH holding git only: no ast-grep other than the pinned one.
  std::string bare_path() const {
    // The bin directory sits beside the repository root, not inside it, so it is never scanned or
    // staged. The git link is made only once and reused on later calls.
    fs::path bin = repo.root().parent_path() / "bin";
    fs::create_directories(bin);
    if (!fs::exists(bin / "git")) fs::create_symlink(find_on_path("git"), bin / "git");
    // This replaces PATH outright, so git is the only tool the child can find.
    return "PATH=" + bin.string();
  }

  TempRepo repo;
};

TEST_F(SelfTest, EveryBuiltInRuleProvesItselfWithTheShippedFixtures) {
  // This repository's own configuration enables every pack and UX sub-module.
  repo.write_config(read_file(kSource / kCfg));
  // The shipped config turns everything on, so one clean run shows each kind of line: regex rules,
  // AST rule files, parsers and the canary. All report lines go to stderr and stdout stays empty.
  auto result = repo.run(self_test());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  for (const char* line : {"OK as-any-cast", "OK ux-lorem-ipsum", "OK ast ux-div-onclick.yml",
                           "OK ast ux-modal-no-close.yml", "OK parser tsc", "OK parser type-coverage"})
    EXPECT_TRUE(has_line(result.err, line)) << line << "\n" << result.err;
  // Only the start of the canary line is fixed; what follows "(" is not compared.
  EXPECT_NE(result.err.find("\nOK ast-grep canary ("), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("FAIL"), std::string::npos) << result.err;
}

// The structural modules prove their rules on the shipped fixtures, and a negative
// fixture that a rule fires on fails the self-test with the rule and the place.
TEST_F(SelfTest, StructuralModulesFireOnFixturesAndNeverOnNegatives) {
  repo.write_config(read_file(kSource / kCfg));
  auto result = repo.run(self_test());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (const char* line :
       {"OK ast type-escape-any.yml", "OK ast swallowed-error-log-only.yml", "OK ast stub-not-implemented.yml",
        "OK ast dynamic-code-eval.yml", "OK ast weak-hash.yml", "OK ast test-tautology.yml"})
    EXPECT_TRUE(has_line(result.err, line)) << line << "\n" << result.err;

  repo.write("rules/baseline/fixtures/negative/slip.ts", "export const v = {} as any;\n");
  auto misfire = repo.run(self_test());
  EXPECT_EQ(misfire.exitCode, 1);
  EXPECT_TRUE(has_line(misfire.err, "FAIL ast type-escape-any: fired on negative fixture " +
                                        repo.path("rules/baseline/fixtures/negative/slip.ts").string() + ":1"))
      << misfire.err;
}

TEST_F(SelfTest, RegexRuleLinesFollowTheCanaries) {
  repo.write_config("baseline = [\"sql-safety\", \"as-any\"]\n");
  auto result = repo.run(self_test());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Order matters here. Each regex rule prints its canary line and then one line per negative
  // canary, and all of them come before the ast-grep canary line. The two "(negative)" lines show
  // that sql-for-update-aggregate carries two negative canaries.
  EXPECT_TRUE(
      result.err.starts_with("OK sql-for-update-aggregate\n"
                             "OK sql-for-update-aggregate (negative)\n"
                             "OK sql-for-update-aggregate (negative)\n"
                             "OK as-any-cast\n"
                             "OK ast-grep canary ("))
      << result.err;
}

TEST_F(SelfTest, MissingPiecesFailWithTheirLine) {
  struct Case {
    const char* name;
    const char* config;
    std::vector<std::string> removed;  // repository-relative paths deleted before the run
    // The expected line is built from the fresh repository's root, because some messages hold
    // absolute paths that exist only once that repository does.
    std::function<std::string(const fs::path& root)> line;
  };
  const std::vector<Case> cases = {
      {"no canary trigger in the fixtures",
       "baseline = [\"as-any\"]\n",
       {"rules/baseline/fixtures/canary.ts", "rules/baseline/fixtures/canary.tsx"},
       [](const fs::path&) { return std::string("FAIL ast-grep canary: kestrane-canary did not fire on fixtures"); }},
      {"missing root",
       "roots = [\"lib\"]\n",
       {},
       [](const fs::path& root) { return "FAIL config: root missing: " + (root / "lib").string(); }},
      {"missing project fixtures dir",
       "baseline = [\"as-any\"]\nfixtures = \"./fixtures\"\n",
       {},
       [](const fs::path& root) {
         // "./fixtures" resolves against the config's own directory, .kestrane, not the repository
         // root.
         return "FAIL config: fixtures dir missing: " + (root / ".kestrane/fixtures").string();
       }},
      {"missing UX fixture",
       "[ux]\ncls = true\n",
       {"rules/baseline/fixtures/ux-img-no-dimensions.tsx"},
       [](const fs::path&) {
         // The cls sub-module brings in ux-img-no-dimensions. With its fixture deleted, the rule
         // has nothing to fire on.
         return std::string(
             "FAIL ast ux-img-no-dimensions.yml: did not fire on fixtures — add a trigger to the project fixtures "
             "dir");
       }},
  };
  // Each case gets its own repository, so a fixture deleted for one case cannot affect the next.
  // Every config is prefixed with builtinRulesFromRepository so the run reads the copied rules,
  // where the deletions happen.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo fresh;
    fs::create_directory_symlink(kSource / "node_modules", fresh.path("node_modules"));
    fs::copy(kSource / "rules", fresh.path("rules"), fs::copy_options::recursive);
    fresh.write("src/index.ts", "export const x = 1;\n");
    fresh.write_config(std::string("builtinRulesFromRepository = true\n") + c.config);
    // remove_all returns zero for a missing path instead of throwing.
    for (const auto& path : c.removed) fs::remove_all(fresh.path(path));
    auto result = fresh.run(self_test());
    const std::string expected = c.line(fresh.root());
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(has_line(result.err, expected)) << expected << "\n" << result.err;
  }
}

TEST_F(SelfTest, AstDisabledProjectRuleIsSkipped) {
  repo.write(".kestrane/rules/ast/never.yml",
             "id: project-never-fires\nlanguage: TypeScript\nrule:\n  pattern: neverCalledAnywhere($A)\n");
  // astDisable turns this never-firing rule into a SKIP. The second run below, without the list,
  // shows the same rule fails otherwise.
  repo.write_config("astRules = \"./rules/ast\"\nastDisable = [\"project-never-fires\"]\n");
  auto result = repo.run(self_test());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(has_line(result.err, "SKIP ast never.yml (astDisable)")) << result.err;

  repo.write_config("astRules = \"./rules/ast\"\n");
  result = repo.run(self_test());
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_TRUE(
      has_line(result.err, "FAIL ast never.yml: did not fire on fixtures — add a trigger to the project fixtures dir"))
      << result.err;
}

// Every rule of a rule file proves itself on a fixture line that no other rule fires on;
// a built-in module's rules do so in .ts and in .tsx.
TEST_F(SelfTest, EveryRuleOfAFileProvesItselfAlone) {
  // One file, two rules separated by "---". Results are reported per rule as "pair.yml: id".
  repo.write(".kestrane/rules/ast/pair.yml",
             "id: project-first\nlanguage: TypeScript\nrule:\n  pattern: firstMarker($A)\n---\n"
             "id: project-second\nlanguage: TypeScript\nrule:\n  pattern: secondMarker($A)\n");
  repo.write_config("astRules = \"./rules/ast\"\nfixtures = \"./fixtures\"\n");
  const std::string add = " — add a trigger to the project fixtures dir";
  struct Case {
    const char* name;
    const char* fixture;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"the second rule never fires",
       "firstMarker(1);\n",
       {"OK ast pair.yml: project-first", "FAIL ast pair.yml: project-second did not fire on fixtures" + add}},
      {"the second rule fires only beside the first",
       "firstMarker(1);\nsecondMarker(firstMarker(2));\n",
       {"OK ast pair.yml: project-first",
        "FAIL ast pair.yml: project-second fires on fixtures only where other rules fire too — add a line that "
        "only it catches"}},
      {"each fires alone somewhere",
       "firstMarker(1);\nsecondMarker(firstMarker(2));\nsecondMarker(3);\n",
       {"OK ast pair.yml: project-first", "OK ast pair.yml: project-second"}},
  };
  // The cases reuse one repository and overwrite markers.ts each time. In the second case the only
  // secondMarker call wraps firstMarker, so both rules fire on that line and project-second has no
  // line of its own. The third case adds secondMarker(3) to give it one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo.write(".kestrane/fixtures/markers.ts", c.fixture);
    auto result = repo.run(self_test());
    // The expected exit code follows the last expected line, so each case lists any FAIL line
    // last.
    EXPECT_EQ(result.exitCode, c.lines.back().starts_with("FAIL") ? 1 : 0) << result.err;
    for (const auto& line : c.lines) EXPECT_TRUE(has_line(result.err, line)) << line << "\n" << result.err;
  }

  // A module rule without a .tsx fixture is not proven for .tsx files.
  repo.write_config(read_file(kSource / kCfg));
  // Removing the .tsx dynamic-code fixture fails only the .tsx proof of dynamic-code-string-timer.
  // weak-hash still passes, which shows the failure stays with the rule that lost its fixture.
  fs::remove(repo.path("rules/baseline/fixtures/dynamic-code.tsx"));
  auto result = repo.run(self_test());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(has_line(result.err, "FAIL ast dynamic-code-string-timer.yml: did not fire on a .tsx fixture" + add))
      << result.err;
  EXPECT_TRUE(has_line(result.err, "OK ast weak-hash.yml")) << result.err;
}

TEST_F(SelfTest, MissingAstGrepWarnsWithoutFailing) {
  // node_modules is a symlink, so only the link is removed, not the source tree's packages.
  fs::remove(repo.path("node_modules"));
  repo.write_config("baseline = [\"as-any\"]\n[ux]\na11y = true\n");
  auto result = repo.run(self_test(), {bare_path()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Both the built-in structural check and the project AST check only warn. The exit code stays 0
  // and no FAIL appears.
  EXPECT_TRUE(result.err.find("\nWARN ast-grep unavailable — bucket-B self-test skipped: ") != std::string::npos)
      << result.err;
  EXPECT_TRUE(has_line(result.err, "WARN ast-grep unavailable — project ast rules not verified")) << result.err;
  EXPECT_EQ(result.err.find("FAIL"), std::string::npos) << result.err;
}

// A configuration over a directory holding the shipped structural rules and fixtures
// and the pinned ast-grep, so that only `rules` decides the outcome.
Config config_with(const TempDir& dir, std::vector<rules::Pattern> patterns) {
  // Reuses the directory when called again on it. The Config is filled in directly rather than
  // parsed, with only the baseline AST rules and fixtures, so the given patterns are the only
  // regex rules.
  if (!fs::exists(dir.path() / "rules")) {
    fs::create_directory_symlink(kSource / "node_modules", dir.path() / "node_modules");
    fs::copy(kSource / "rules", dir.path() / "rules", fs::copy_options::recursive);
  }
  Config config;
  config.root = dir.path().string();
  config.astRuleDirs = {(dir.path() / "rules/baseline/ast").string()};
  config.fixtureDirs = {(dir.path() / "rules/baseline/fixtures").string()};
  config.rules = std::move(patterns);
  return config;
}

// The built-in packs all pass, so the failing rule lines are driven in-process with
// hand-made rules. Only the rule lines are compared; they come before the rest.
TEST(SelfTestRegexRules, EachRuleGetsItsLines) {
  // These in-process runs also reach ast-grep for the canary, so they need the same guard as
  // SelfTest::SetUp.
  ASSERT_TRUE(fs::exists(kSource / "node_modules/.bin/ast-grep"))
      << "the pinned ast-grep is missing: run scripts/setup (npm ci) in " << kSource;
  // Severity and resolution are fixed. An empty negatives list leaves negativeCanary unset rather
  // than holding an empty list.
  auto rule = [](std::string id, std::string pattern, std::optional<std::string> canary,
                 std::vector<std::string> negatives, std::optional<std::string> flags = std::nullopt) {
    rules::Pattern p;
    p.id = std::move(id);
    p.severity = "high";
    p.pattern = std::move(pattern);
    p.resolution = "fix";
    p.flags = std::move(flags);
    p.canary = std::move(canary);
    if (!negatives.empty()) p.negativeCanary = std::move(negatives);
    return p;
  };
  struct Case {
    rules::Pattern rule;
    std::string lines;
    bool failed;
  };
  // "\bfoo\b" matches "a foo b" but neither "food" nor "afoo", so it yields one OK and two
  // negative OKs. Without a canary there is only a warning, and the negatives, even a matching
  // "foo", are not checked. A missed canary still gets its negatives checked. Each negative gets
  // its own line, in order: "bar" is OK, "xfoo" fails. The "i" flag lets FOO match "foo".
  const std::vector<Case> cases = {
      {rule("two-negatives", "\\bfoo\\b", "a foo b", {"food", "afoo"}),
       "OK two-negatives\nOK two-negatives (negative)\nOK two-negatives (negative)\n", false},
      {rule("no-canary", "foo", std::nullopt, {"bar", "foo"}),
       "WARN no-canary: no canary — cannot prove rule still fires\n", false},
      {rule("not-matched", "foo", "bar", {"baz"}),
       "FAIL not-matched: canary not matched: bar\nOK not-matched (negative)\n", true},
      {rule("negative-matched", "foo", "foo", {"bar", "xfoo"}),
       "OK negative-matched\nOK negative-matched (negative)\nFAIL negative-matched: negative canary matched: xfoo\n",
       true},
      {rule("flags-used", "FOO", "foo", {}, "i"), "OK flags-used\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule.id);
    TempDir dir;
    Config config = config_with(dir, {c.rule});
    const selftest::SelfTestReport report = selftest::run_self_test(config);
    EXPECT_TRUE(report.text().starts_with(c.lines + "OK ast-grep canary (")) << report.text();
    // passed() is false whenever any FAIL line was reported.
    EXPECT_EQ(!report.passed(), c.failed);
  }

  // A pattern the engine rejects: the compiler's message, and nothing else for the rule.
  TempDir dir;
  Config config = config_with(dir, {rule("broken", "foo(", "foo(", {"x"})});
  const selftest::SelfTestReport report = selftest::run_self_test(config);
  EXPECT_FALSE(report.passed());
  // The expected message comes from the engine itself, so the test follows the engine's wording.
  // The ASSERT guarantees error() holds a value before it is read.
  auto error = regex::compile_rule_pattern("foo(", "");
  ASSERT_FALSE(error.has_value());
  EXPECT_TRUE(report.text().starts_with("FAIL broken: regex invalid: " + error.error() + "\nOK ast-grep canary ("))
      << report.text();
  // A pattern that does not compile gets only its FAIL line; its negatives are never tried.
  EXPECT_EQ(report.text().find("broken (negative)"), std::string::npos) << report.text();
}

}  // namespace
}  // namespace kestrane::test
