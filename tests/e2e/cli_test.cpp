// The command line as a user meets it: usage, version, --config, tier and command errors.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
}  // namespace kestrane::test
