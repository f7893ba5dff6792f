// An installed kestrane (cmake --install) works on its own, wherever its prefix is moved:
// the git hook, the self-test and the built-in structural rules come from
// <prefix>/share/kestrane, never from the checkout it was built in.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, AMovedPrefixGatesARealCommitAndPassesTheSelfTest) {
  TempDir dir;
  const fs::path prefix = dir.path() / "pré fix";
  const std::string build_dir = fs::path(kestrane::test::binary_path()).parent_path().string();
  auto installed = util::run_process({"cmake", "--install", build_dir, "--prefix", prefix.string()});
  ASSERT_TRUE(installed.ok()) << installed.out << installed.err;
  // Twice is fine: an install over a previous one.
  ASSERT_TRUE(util::run_process({"cmake", "--install", build_dir, "--prefix", prefix.string()}).ok());
  const fs::path moved = dir.path() / "moved ünï";
  fs::rename(prefix, moved);
  const std::string kestrane = (moved / "bin" / "kestrane").string();
  const fs::path share = moved / "share" / "kestrane";
  for (const char* file : {"bin/kestrane", "hooks/commit-hook.sh", "hooks/stop-hook.sh", "hooks/lib/run.sh",
                           "skills/kestrane-gate/SKILL.md", "rules/baseline/ast", "rules/ux/ast",
                           "rules/baseline/fixtures/checker-outputs"})
    EXPECT_TRUE(util::entry_exists(share / file)) << file;

  TempRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.commit_all("start");
  // ast-grep from the pinned tools; node and git from the system.
  const std::string path = kestrane::test::source_dir() + "/node_modules/.bin:" + std::getenv("PATH");
  util::ProcessOptions options;
  options.cwd = repo.root().string();
  // Nothing names the tool root for it (scripts/package-test does for the other tests).
  options.environment = repo.environment({"PATH=" + path, "KESTRANE_BIN", "KESTRANE_PACKAGE_ROOT"});
  const auto run = [&](std::vector<std::string> argv) { return util::run_process(argv, options); };

  auto init = run({kestrane, "init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  const std::string hook = read_file(repo.path(".git/hooks/pre-commit"));
  EXPECT_TRUE(contains(hook, (share / "bin" / "kestrane").string())) << hook;
  // The project's agent settings are committed: they name no path of this install.
  if (fs::exists(repo.path(".claude/settings.json"))) {
    EXPECT_FALSE(contains(read_file(repo.path(".claude/settings.json")), moved.string()));
  }

  auto self_test = run({kestrane, "--self-test", "--config", ".kestrane/config.toml"});
  EXPECT_EQ(self_test.exitCode, 0) << self_test.err;
  EXPECT_TRUE(contains(self_test.err, "OK ast-grep canary")) << self_test.err;

  repo.write("src/b.ts", "const x = foo as any;\n");
  repo.stage({"src/b.ts"});
  auto commit = run({"git", "commit", "-q", "-m", "slop"});
  EXPECT_NE(commit.exitCode, 0) << commit.out << commit.err;
  // init's structural types module, from the installed share directory, reports the cast.
  EXPECT_TRUE(contains(strip_ansi(commit.err), "[HIGH] type-escape-any src/b.ts:1")) << commit.err;

  // Support files deleted: the commands that hand them out say so instead of installing
  // hooks that point nowhere.
  fs::remove_all(share);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"init"},
                                               {"install-hooks", "--config", ".kestrane/config.toml"},
                                               {"install-skills"},
                                               {"agent-hooks", "install"}}) {
    std::vector<std::string> argv{kestrane};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(argv);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.err,
              "kestrane: the support files are missing at " + share.string() +
                  " (bin/kestrane, hooks/, skills/, rules/) — reinstall kestrane or rebuild it from its checkout\n")
        << args[0];
  }
}

}  // namespace
}  // namespace kestrane::test
