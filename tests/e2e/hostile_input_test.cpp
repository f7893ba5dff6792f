// Files a repository or a person controls, nested or encoded to break a parser. The agent
// hooks read a crashed gate as "not blocked", so every one must end in an answer (a
// status of 0, 1 or 2 and a message), never in a signal.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Relative path passed with --config on every run; the expected message names it through
// repo.path, so the tool is expected to report the absolute path.
const std::string kCfg = ".kestrane/config.toml";
// A million opening brackets, then a million closing ones: well-formed JSON nested far past any
// sensible recursion depth, reused for every JSON file the program may read.
const std::string kDeepJson = repeat("[", 1000000) + repeat("]", 1000000);

// Each TOML case must end in status 1 with exactly one line of stderr, in all three modes that
// load the configuration.
TEST(HostileInput, DeepOrNonAsciiConfigurationIsAParseError) {
  TempRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  // Expected stderr is this prefix, the case's message and a newline; the comparison below is
  // exact, so any extra output fails the case.
  const std::string parse = "kestrane: parse config " + repo.path(kCfg).string() + ": ";
  struct Case {
    std::string name, config, message;
  } cases[] = {
      {"dotted key under a table, 40 KB", "[checkers]\nx" + repeat(".a", 20000) + " = 1\n",
       "nesting deeper than 128 levels at line 2, column 254"},
      {"dotted key at the top, a million deep", "x" + repeat(".a", 1000000) + " = 1\n",
       "nesting deeper than 128 levels at line 1, column 256"},
      {"inline arrays", "x = " + repeat("[", 100000) + "\n", "nesting deeper than 128 levels at line 1, column 132"},
      {"non-ASCII bare key", "roots = [\"src\"]\n\xc3\xa9 = 1\n",
       "non-ASCII character U+00E9 outside a string or comment (a key that needs one is written in quotes) at line 2, "
       "column 1"},
  };
  // One repository serves every case; write_config replaces the configuration each round, so a
  // case never sees the previous case's text.
  for (const auto& c : cases) {
    repo.write_config(c.config);
    // Single-file, staged and stats runs each parse the configuration and must all stop with the
    // same error: 4 cases times 3 modes gives 12 runs.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--file", "src/a.ts", "--config", kCfg}, {"--staged", "--config", kCfg}, {"stats", "--config", kCfg}}) {
      auto r = repo.run(args);
      EXPECT_EQ(r.exitCode, 1) << c.name << " " << args[0] << ": " << r.err;
      EXPECT_EQ(r.err, parse + c.message + "\n") << c.name << " " << args[0];
    }
  }
}

// Deep JSON in the data files is handled like an unreadable file: each run still ends with status
// 0, and the file is warned about or ignored.
TEST(HostileInput, DeepJsonFilesAreRefusedLikeDamagedOnes) {
  TempRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write_config("");
  repo.write(".kestrane/suppressions.json", kDeepJson);
  repo.write(".kestrane/baseline.json", kDeepJson);
  repo.write("package.json", "{\"workspaces\": " + kDeepJson + "}");
  repo.write(".kestrane/stats.jsonl", kDeepJson + "\n");
  // The agent settings sit under the test HOME, not in the repository, which is where the hooks
  // installer reads them.
  write_file(repo.home() / ".claude/settings.json", kDeepJson);

  auto file = repo.run({"--file", "src/a.ts", "--config", kCfg});
  EXPECT_EQ(file.exitCode, 0) << file.err;
  EXPECT_TRUE(file.err.find("suppressions") != std::string::npos) << file.err;
  auto staged = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(staged.exitCode, 0) << staged.err;
  auto stats = repo.run({"stats", "--config", kCfg});
  EXPECT_EQ(stats.exitCode, 0) << stats.err;
  // With the incident log unreadable, stats counts nothing instead of failing.
  EXPECT_EQ(stats.out, "0 incident(s) stopped\n");
  auto hooks = repo.run({"agent-hooks", "install", "--agent", "claude"});
  EXPECT_EQ(hooks.exitCode, 0) << hooks.err;
  EXPECT_TRUE(hooks.err.find("is not valid JSON, left untouched") != std::string::npos) << hooks.err;
  // The installer must leave a settings file it cannot parse exactly as it was.
  EXPECT_EQ(read_file(repo.home() / ".claude/settings.json"), kDeepJson);

  // With .kestrane removed, init runs as on a new repository while package.json and the HOME
  // settings still hold the deep JSON, and it must still end with status 0.
  fs::remove_all(repo.path(".kestrane"));
  auto init = repo.run({"init"});
  EXPECT_EQ(init.exitCode, 0) << init.err;
}

}  // namespace
}  // namespace kestrane::test
