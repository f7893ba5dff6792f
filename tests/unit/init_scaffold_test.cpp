// The files init writes below .kestrane: exact texts and what an existing project keeps.
#include "core/init/scaffold.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config.hpp"
#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::init {
namespace {

namespace fs = std::filesystem;

// checkers maps a name to optional integer settings; knip with nullopt renders as a bare table
// header.
DetectedStack sample_stack() {
  DetectedStack stack;
  stack.roots = {"apps/web/src", "src"};
  stack.exts = {".ts", ".tsx"};
  stack.skipDirs = {"node_modules", "dist", "tests", ".worktrees", ".next"};
  stack.checkers["diff-shape"] = std::map<std::string, std::int64_t>{{"maxDirs", 5}};
  stack.checkers["jscpd"] = std::map<std::string, std::int64_t>{{"minTokens", 50}};
  stack.checkers["knip"] = std::nullopt;
  return stack;
}

TEST(InitScaffold, ConfigurationText) {
  // Roots, exts, skipDirs and each checker table come from the stack. The baseline, paths,
  // [structural] and [gate] parts are the same for every stack.
  EXPECT_EQ(render_config(sample_stack()),
            "roots = [\"apps/web/src\", \"src\"]\n"
            "exts = [\".ts\", \".tsx\"]\n"
            "skipDirs = [\"node_modules\", \"dist\", \"tests\", \".worktrees\", \".next\"]\n"
            "baseline = [\"no-stubs\", \"ts-suppress\", \"as-any\", \"live-secrets\", \"eval-ban\", \"pii-logs\", "
            "\"weak-hash\"]\n"
            "rules = []\n"
            "astRules = \"./rules/ast\"\n"
            "astDisable = []\n"
            "suppressions = \"./suppressions.json\"\n"
            "fixtures = \"./fixtures\"\n"
            "\n[checkers.diff-shape]\nmaxDirs = 5\n"
            "\n[checkers.jscpd]\nminTokens = 50\n"
            "\n[checkers.knip]\n"
            "\n[structural]\ntypes = true\nerrors = true\nstubs = true\ndynamic-code = true\nsecurity = true\n"
            "tests = true\n"
            "\n[gate]\nfile = [\"critical\", \"high\"]\nstaged = [\"critical\", \"high\"]\n");

  DetectedStack odd;
  odd.roots = {"we\"ird\\src"};
  // A quote and a backslash are written as \" and \\, and empty vectors render as [].
  EXPECT_TRUE(render_config(odd).starts_with("roots = [\"we\\\"ird\\\\src\"]\nexts = []\nskipDirs = []\n"));
}

// Whatever a directory or checker name holds, the written configuration parses and gives
// the same names back.
TEST(InitScaffold, EveryNameReadsBackUnchanged) {
  std::string every_control;
  // Collects every byte from 1 through 0x1F.
  for (char c = 1; c < 0x20; ++c) every_control += c;
  const std::vector<std::string> names = {
      "new\nline", "quo\"te",           "back\\slash", "t\tab",  "cr\rlf",  every_control + "\x7f", "it's", "#hash",
      "[x]",       "\xc3\xa9t\xc3\xa9", "\\u0041",     "\"\"\"", "a.b = 1",
  };
  DetectedStack stack;
  stack.roots = names;
  stack.exts = names;
  stack.skipDirs = names;
  // Checker names with a space, a line feed or a dot, which must stay one key rather than becoming
  // a dotted path.
  stack.checkers["we ird\n"] = std::nullopt;
  stack.checkers["odd.key"] = std::map<std::string, std::int64_t>{{"min tokens", 7}};
  test::TempRepo repo;
  repo.write_config(render_config(stack));
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();
  // rootEntries keeps order as a vector, while exts and skipDirs load as sets and are compared to
  // one.
  EXPECT_EQ(config->rootEntries, names);
  const std::set<std::string> set(names.begin(), names.end());
  EXPECT_EQ(config->exts, set);
  EXPECT_EQ(config->skipDirs, set);
  ASSERT_EQ(config->checkers.size(), 2u);
  // A checker written without settings loads as an empty JSON object.
  EXPECT_EQ(*config->checkers.at("we ird\n"), util::Json::object());
  EXPECT_EQ(*config->checkers.at("odd.key"), (util::Json{{"min tokens", 7}}));
}

TEST(InitScaffold, FixedFiles) {
  // The exact length is pinned at 390, so any edit to the embedded depcruise configuration shows
  // here.
  EXPECT_EQ(kDepcruiseConfig.size(), 390u);
  // The searched text holds doubled backslashes: \\.d\\.ts$ as it appears in the written file.
  EXPECT_NE(kDepcruiseConfig.find("pathNot: ['\\\\.d\\\\.ts$']"), std::string_view::npos);
  // With no sources, every key is written with an empty array. Keys are sorted, indented by two
  // spaces, and followed by generated_hint, version 1 and a final line feed.
  EXPECT_EQ(render_convention_sources({}),
            "{\n  \"agents\": [],\n  \"claude_md\": [],\n  \"commands\": [],\n  \"editor_rules\": [],\n"
            "  \"generated_hint\": \"inputs an agent should read to derive project-specific rule candidates\",\n"
            "  \"knowledge_docs\": [],\n  \"skills\": [],\n  \"version\": 1\n}\n");
  ConventionSources some;
  some.claude_md = {"CLAUDE.md", "a/CLAUDE.md"};
  // A non-empty array is broken into one item per line, indented four spaces.
  EXPECT_NE(render_convention_sources(some).find("  \"claude_md\": [\n    \"CLAUDE.md\",\n    \"a/CLAUDE.md\"\n  ],"),
            std::string::npos);
}

class ScaffoldFiles : public ::testing::Test {
 protected:
  // Resolves a path inside the .kestrane directory of the per-test temporary target.
  fs::path k(std::string_view rel) const { return dir.path() / ".kestrane" / rel; }
  std::string target() const { return dir.path().string(); }
  test::TempDir dir;
};

TEST_F(ScaffoldFiles, FirstRunThenExistingProjectKeepsItsFiles) {
  DetectedStack stack = sample_stack();
  // Enabling depcruise is what makes the first run write depcruise.cjs.
  stack.checkers["depcruise"] = std::nullopt;
  ASSERT_TRUE(scaffold_files(target(), stack, false));
  EXPECT_TRUE(fs::is_directory(k("rules/ast")));
  EXPECT_TRUE(fs::is_directory(k("fixtures/src")));
  EXPECT_EQ(test::read_file(k("config.toml")), render_config(stack));
  EXPECT_EQ(test::read_file(k("suppressions.json")), "{\n  \"entries\": [],\n  \"version\": 1\n}\n");
  EXPECT_EQ(test::read_file(k("depcruise.cjs")), kDepcruiseConfig);
  ASSERT_TRUE(write_convention_sources(target(), stack));
  EXPECT_EQ(test::read_file(k("convention-sources.json")), render_convention_sources({}));

  // A person's edits survive a second run; the instruction list is rewritten.
  for (auto name : {"config.toml", "suppressions.json", "depcruise.cjs", "convention-sources.json"})
    test::write_file(k(name), "mine\n");
  fs::remove(k("fixtures/src"));
  // fixtures/src was removed, and this second run does not create it again.
  ASSERT_TRUE(scaffold_files(target(), stack, true));
  ASSERT_TRUE(write_convention_sources(target(), stack));
  for (auto name : {"config.toml", "suppressions.json", "depcruise.cjs"}) EXPECT_EQ(test::read_file(k(name)), "mine\n");
  EXPECT_FALSE(fs::exists(k("fixtures/src")));
  // Unlike the other files, the instruction list is rewritten on every run.
  EXPECT_EQ(test::read_file(k("convention-sources.json")), render_convention_sources({}));
}

// Without a configuration the suppression list is reset, but the exceptions people
// approved earlier are kept beside it.
TEST_F(ScaffoldFiles, MissingConfigurationResetsSuppressionsAndKeepsTheOldList) {
  // A non-empty list that must not be lost when the list is reset.
  const std::string approved = "{\"version\": 1, \"entries\": [{\"file\": \"src/a.ts\"}]}\n";
  test::write_file(k("suppressions.json"), approved);
  ASSERT_TRUE(scaffold_files(target(), sample_stack(), false));
  EXPECT_EQ(test::read_file(k("suppressions.json")), "{\n  \"entries\": [],\n  \"version\": 1\n}\n");
  // The old content is kept byte for byte in suppressions.json.bak.
  EXPECT_EQ(test::read_file(k("suppressions.json.bak")), approved);
  EXPECT_FALSE(fs::exists(k("depcruise.cjs")));  // depcruise not detected

  // An unchanged empty list leaves no backup behind.
  fs::remove(k("suppressions.json.bak"));
  // This run finds the empty list it wrote itself, so nothing is backed up.
  ASSERT_TRUE(scaffold_files(target(), sample_stack(), false));
  EXPECT_FALSE(fs::exists(k("suppressions.json.bak")));
}

TEST_F(ScaffoldFiles, FailuresNameTheStepAndPath) {
  // A directory where config.toml should go: the write fails and nothing replaces it.
  fs::create_directories(k("config.toml/inner"));
  auto config = scaffold_files(target(), sample_stack(), false);
  ASSERT_FALSE(config);
  // Errors take the form "write <full path>: ", followed by the reason.
  EXPECT_TRUE(config.error().starts_with("write " + k("config.toml").string() + ": ")) << config.error();
  EXPECT_TRUE(fs::is_directory(k("config.toml/inner")));

  DetectedStack withDepcruise = sample_stack();
  withDepcruise.checkers["depcruise"] = std::nullopt;
  fs::create_directories(k("depcruise.cjs"));
  auto depcruise = scaffold_files(target(), withDepcruise, true);
  ASSERT_FALSE(depcruise);
  EXPECT_TRUE(depcruise.error().starts_with("write " + k("depcruise.cjs").string() + ": ")) << depcruise.error();

  fs::create_directories(k("convention-sources.json"));
  auto sources = write_convention_sources(target(), withDepcruise);
  ASSERT_FALSE(sources);
  // This error names only the file, not its full path.
  EXPECT_TRUE(sources.error().starts_with("write convention-sources.json: ")) << sources.error();

  // A file where the .kestrane directory should be.
  test::TempDir other;
  // A plain file named .kestrane blocks the directory. The error names the deepest directory,
  // .kestrane/rules/ast, and the file's content is left unchanged.
  test::write_file(other.path() / ".kestrane", "x");
  auto mkdir = scaffold_files(other.path().string(), sample_stack(), false);
  ASSERT_FALSE(mkdir);
  EXPECT_TRUE(mkdir.error().starts_with("mkdir " + (other.path() / ".kestrane/rules/ast").string() + ": "))
      << mkdir.error();
  EXPECT_EQ(test::read_file(other.path() / ".kestrane"), "x");
}

}  // namespace
}  // namespace kestrane::init
