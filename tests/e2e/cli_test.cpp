// The command line as a user meets it: usage, version, --config, tier and command errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli/args.hpp"
#include "cli/usage.hpp"
#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kUsage = std::string(cli::kUsageText) + "\n";

TEST(Cli, UsageAndVersion) {
  TempRepo repo;
  repo.write_config("");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, kUsage},
      {{"--help"}, kUsage},
      {{"init", "-h"}, kUsage},
      {{"help"}, kUsage},
      {{"--version", "--staged"}, "kestrane-rs 0.1.0\n"},
  };
  for (const auto& c : cases) {
    auto r = repo.dispatch(c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // The binary prints the same.
  auto r = repo.run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kUsage);
  // The usage text is the fixed 31 lines.
  EXPECT_EQ(std::count(kUsage.begin(), kUsage.end(), '\n'), 31);
  EXPECT_FALSE(util::entry_exists(repo.path(".kestrane/suppressions.json")));
}

TEST(Cli, ArgumentErrors) {
  TempRepo repo;
  repo.write_config("");
  const std::string cfg = ".kestrane/config.toml";
  const std::string missing = "kestrane: --config <path> required — run 'kestrane --help'\n";
  const std::string unknown = "kestrane: unknown command — run 'kestrane --help'\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"frobnicate"}, 2, missing},
      {{"frobnicate", "--config", cfg}, 2, unknown},
      {{"--staged", "--config"}, 2, missing},
      {{"x", "--version"}, 2, missing},
      {{"--config", cfg, "--tier", "slow"}, 2, "kestrane: --tier must be fast|commit\n"},
      {{"--config", cfg, "--tier=fast", "--staged"}, 0, ""},
      {{"--config", cfg, "--file"}, 2, unknown},
      {{"--config", "--staged"}, 1, "kestrane: config not found: " + repo.root().string() + "/--staged\n"},
      {{"--config", "nope.toml", "--staged"},
       1,
       "kestrane: config not found: " + repo.root().string() + "/nope.toml\n"},
      {{"--config", ".kestrane", "--staged"},
       1,
       "kestrane: config not found: " + repo.root().string() + "/.kestrane\n"},
  };
  for (const auto& c : cases) {
    auto r = repo.dispatch(c.args);
    EXPECT_EQ(r.exitCode, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
}

// Every file below `dir` with its content (links as their text).
std::map<std::string, std::string> tree_of(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(dir);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = std::filesystem::relative(it->path(), dir).string();
    if (it->is_symlink()) files[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_regular_file()) files[name] = read_file(it->path());
    else files[name] = "<dir>";
  }
  return files;
}

// A command word given as a flag's value is that value, never a command: `--file
// uninstall` checks a file named "uninstall" and leaves the hook in place.
TEST(Cli, CommandWordsAsFlagValuesRunNoCommand) {
  TempRepo repo;
  repo.write_config("[packs]\nbaseline = [\"as-any\"]\n");
  repo.write("src/a.ts", "export const a = (x: unknown) => (x as any).b;\n");
  ASSERT_EQ(repo.run({"install-hooks", "--config", ".kestrane/config.toml"}).exitCode, 0);
  const std::vector<std::string> words = {
      "init",     "stats",     "install-hooks", "agent-hooks", "install-skills", "audit",
      "baseline", "uninstall", "doctor",        "--self-test", "--staged",       "--help",
      "-h",       "--version", "help",          "--update",    "--all",          "--json",
      "hook"};
  const auto repo_before = tree_of(repo.root());
  const auto home_before = tree_of(repo.home());
  // Through the command table for every pair, and through the binary for the lines an
  // edit hook or a CI script would build from a file or branch name.
  const std::vector<std::vector<std::string>> spawned = {
      {"--file", "uninstall"}, {"--file", "baseline"}, {"--file", "init"}, {"--diff", "stats"}, {"--config", "init"}};
  for (std::string_view flag : cli::value_flags()) {
    for (const auto& word : words) {
      std::vector<std::string> args{std::string(flag), word};
      const bool spawn = std::find(spawned.begin(), spawned.end(), args) != spawned.end();
      if (flag != "--config") args.insert(args.end(), {"--config", ".kestrane/config.toml"});
      auto r = spawn ? repo.run(args) : repo.dispatch(args);
      const std::string line = std::string(flag) + " " + word;
      // Every command prints its result on standard output; a check or a refusal does not.
      EXPECT_EQ(r.out, "") << line;
      EXPECT_NE(r.exitCode, 101) << line;
      EXPECT_EQ(r.err.find("canary"), std::string::npos) << line;
      EXPECT_EQ(tree_of(repo.root()), repo_before) << line;
      EXPECT_EQ(tree_of(repo.home()), home_before) << line;
    }
  }
}

// The command is the first word that is neither a flag nor a flag's value.
TEST(Cli, FirstWordChoosesTheCommand) {
  struct Case {
    cli::Args args;
    std::optional<std::string> word;
  } cases[] = {
      {{"kestrane", "stats", "init"}, "stats"},
      {{"kestrane", "--config", "init", "stats"}, "stats"},
      {{"kestrane", "--file", "baseline", "--config", "c"}, std::nullopt},
      {{"kestrane", "--json", "audit"}, "audit"},
      {{"init"}, std::nullopt},
      {{"kestrane", "--diff"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::first_word(c.args), c.word) << c.args.back();
  const cli::Args line{"kestrane", "--file", "--staged", "--config", "--self-test", "--tier"};
  EXPECT_FALSE(cli::has_word(line, "--staged"));
  EXPECT_FALSE(cli::has_word(line, "--self-test"));
  EXPECT_EQ(cli::flag_value(line, "--file"), "--staged");
  EXPECT_EQ(cli::flag_value(line, "--config"), "--self-test");
  EXPECT_EQ(cli::flag_value(line, "--tier"), std::nullopt);
  EXPECT_FALSE(cli::has_word({"init"}, "init"));
}

}  // namespace
}  // namespace kestrane::test
