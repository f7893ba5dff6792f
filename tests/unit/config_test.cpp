/*
 * Checks load_config on a real temporary repository: the defaults for an empty file, how each
 * setting is resolved, syntax from TOML 1.1, how the root is found outside git, and the error
 * prefix each kind of failure gets. Every test writes .kestrane/config.toml and loads it by path,
 * and the root and configDir are derived from that path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/config.hpp"
#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

// Relative roots are resolved to absolute rootPaths under the repository root, and both the
// suppressions and baseline files default into configDir.
TEST(Config, EmptyFileGetsDefaults) {
  TempRepo repo;
  repo.write_config("");
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->root, repo.root().string());
  EXPECT_EQ(config->configDir, repo.path(".kestrane").string());
  EXPECT_EQ(config->roots, std::vector<std::string>{"src"});
  EXPECT_EQ(config->rootPaths, std::vector<std::string>{repo.path("src").string()});
  EXPECT_EQ(config->exts, (std::set<std::string>{".ts", ".tsx", ".mts", ".cts", ".astro"}));
  EXPECT_EQ(config->skipDirs, (std::set<std::string>{"node_modules", "dist", "tests"}));
  EXPECT_EQ(config->fileSeverities, (std::set<std::string>{"critical", "high"}));
  EXPECT_EQ(config->stagedSeverities, (std::set<std::string>{"critical", "high"}));
  EXPECT_TRUE(config->checkers.empty());
  EXPECT_EQ(config->checkerConcurrency, 3u);
  EXPECT_EQ(config->suppressionsPath, repo.path(".kestrane/suppressions.json").string());
  EXPECT_EQ(config->baselinePath, repo.path(".kestrane/baseline.json").string());
}

// An empty roots list falls back to ["src"], but an empty exts stays empty, and concurrency 0 is
// accepted. Setting only gate.staged leaves file severities empty instead of defaulted. A checker
// set to true gets an empty object, one set to false is dropped, and a table keeps its values.
TEST(Config, ValuesAndResolution) {
  TempRepo repo;
  repo.write_config(R"(
roots = []
exts = []
checkerConcurrency = 0
suppressions = "/abs/supp.json"
[gate]
staged = ["medium"]
[checkers]
tsc = true
knip = false
[checkers.jscpd]
minTokens = 80
)");
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->roots, std::vector<std::string>{"src"});
  EXPECT_TRUE(config->exts.empty());
  EXPECT_EQ(config->checkerConcurrency, 0u);
  EXPECT_EQ(config->suppressionsPath, "/abs/supp.json");
  EXPECT_TRUE(config->fileSeverities.empty());
  EXPECT_EQ(config->stagedSeverities, std::set<std::string>{"medium"});
  ASSERT_EQ(config->checkers.size(), 2u);
  EXPECT_EQ(*config->checkers.at("tsc"), util::Json::object());
  EXPECT_EQ(*config->checkers.at("jscpd"), (util::Json{{"minTokens", 80}}));
}

// A newline and a trailing comma inside an inline table, plus the "\e" escape, must all parse.
TEST(Config, TomlOnePointOneSyntax) {
  TempRepo repo;
  repo.write_config("roots = [\"src\"]\n[checkers]\njscpd = {\n  minTokens = 50,\n}\nx = \"\\e\"\n");
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(*config->checkers.at("jscpd"), (util::Json{{"minTokens", 50}}));
}

// Outside a git repository, the root falls back to the parent of the config directory.
TEST(Config, OutsideGitTheParentOfTheConfigDirIsTheRoot) {
  TempDir dir;
  write_file(dir.path() / "proj/.kestrane/config.toml", "");
  auto config = load_config((dir.path() / "proj/.kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->root, (dir.path() / "proj").string());
}

// Only the prefix is checked. Negative numbers and numbers above the uint32 range are parse
// errors, as are duplicate keys and a gate or gate.file of the wrong type. The byte case fails
// while reading rather than parsing, and project rule packs are refused outright.
TEST(Config, BadFilesAreClearErrors) {
  TempRepo repo;
  const std::string path = repo.path(".kestrane/config.toml").string();
  const std::string parse = "kestrane: parse config " + path + ": ";
  struct Case {
    std::string content;
    std::string prefix;
  } cases[] = {
      {"roots = [", parse},
      {"roots = \"src\"", parse},
      {"exts = [1]", parse},
      {"checkerConcurrency = -1", parse},
      {"checkerConcurrency = 4294967296", parse},
      {"checkerConcurrency = \"3\"", parse},
      {"a = 1\na = 2", parse},
      {"gate = 3", parse},
      {"[gate]\nfile = \"high\"", parse},
      {"\xff\xfe = 1", "kestrane: read config " + path + ": "},
      {"rules = [\"./rules/x.json\"]",
       "kestrane: project rule pack \"./rules/x.json\" cannot be loaded by the native TOML resolver (PHASE-2: project "
       "rule packs)"},
  };
  for (const auto& c : cases) {
    repo.write_config(c.content);
    auto config = load_config(path);
    ASSERT_FALSE(config) << c.content;
    EXPECT_TRUE(config.error().starts_with(c.prefix)) << c.content << " -> " << config.error();
  }
}

TEST(Config, UnreadableFile) {
  // The root user can read a file with mode 0, so the test cannot fail there and is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempRepo repo;
  repo.write_config("");
  ::chmod(repo.path(".kestrane/config.toml").c_str(), 0);
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().starts_with("kestrane: read config "));
}

}  // namespace
}  // namespace kestrane::test
