// `kestrane install-hooks`, and what the installed block does when git runs it.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/install/git_hook.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/index_surgery.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";
const std::string kLauncher = kestrane::test::source_dir() + "/bin/kestrane";

class InstallHooks : public ::testing::Test {
 protected:
  void SetUp() override { repo.write_config("baseline = [\"as-any\"]\n"); }
  util::ToolOutput commit(const std::vector<std::string>& extra = {}) const {
    util::ProcessOptions options;
    options.cwd = repo.root().string();
    options.environment = util::environment_with(
        {"HOME=" + repo.home().string(), "GIT_CONFIG_NOSYSTEM=1", "KESTRANE_BIN=" + kestrane::test::binary_path()});
    std::vector<std::string> argv{"git", "commit", "-q", "-m", "x"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return util::run_process(argv, options);
  }
  bool committed() const { return repo.git({"rev-parse", "-q", "--verify", "HEAD"}).ok(); }
  TempRepo repo;
};

TEST_F(InstallHooks, InstallsOnceAndReportsThePath) {
  const std::string hook = repo.path(".git/hooks/pre-commit").string();
  auto first = repo.run({"install-hooks", "--config", kCfg});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "kestrane: pre-commit hook created (" + hook + ")\n");
  EXPECT_NE(read_file(hook).find("KESTRANE_ENGINE=\"" + kLauncher + "\""), std::string::npos);

  // From a subdirectory the hook still lands in the repository's hooks directory.
  fs::create_directories(repo.path("sub"));
  auto again = repo.run_in(repo.path("sub"), {"install-hooks", "--config", "../" + kCfg});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "kestrane: pre-commit hook unchanged (" + hook + ")\n");
}

TEST_F(InstallHooks, Refusals) {
  auto missing = repo.run({"install-hooks"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.err, "kestrane: --config <path> required — run 'kestrane --help'\n");

  TempDir plain;
  write_file(plain.path() / ".kestrane/config.toml", "");
  auto outside = repo.run({"install-hooks", "--config", (plain.path() / ".kestrane/config.toml").string()});
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_EQ(outside.out, "");
  EXPECT_EQ(outside.err, "kestrane: git rev-parse --git-dir failed (not a git repository?)\n");
  EXPECT_FALSE(fs::exists(plain.path() / "hooks"));
}

TEST_F(InstallHooks, GitRunsTheGateThroughTheLauncher) {
  ASSERT_EQ(repo.run({"install-hooks", "--config", kCfg}).exitCode, 0);
  repo.write("src/a.ts", "const a = x as any;\n");
  repo.stage({"src/a.ts"});
  auto blocked = commit();
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find("as-any-cast"), std::string::npos) << blocked.err;
  EXPECT_FALSE(committed());

  repo.write("src/a.ts", "const a = x as number;\n");
  repo.stage({"src/a.ts"});
  auto clean = commit();
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_TRUE(committed());
}

// What is checked is what the commit holds, however git builds it: `commit -a` and
// `commit <path>` hand the hook an index of their own, and a file changed after it was
// staged is committed as staged.
TEST_F(InstallHooks, TheGateChecksTheIndexTheCommitIsMadeFrom) {
  repo.write("src/a.ts", "const a = 1;\n");
  repo.write("src/b.ts", "const b = 1;\n");
  repo.commit_all();
  ASSERT_EQ(repo.run({"install-hooks", "--config", kCfg}).exitCode, 0);
  const std::string head = repo.git({"rev-parse", "HEAD"}).out;

  // Not staged, but `-a` commits it.
  repo.write("src/a.ts", "const a = x as any;\n");
  auto all = commit({"-a"});
  EXPECT_EQ(all.exitCode, 1);
  EXPECT_NE(all.err.find("as-any-cast"), std::string::npos) << all.err;
  // Named on the command line: the commit holds it, whatever the index holds.
  auto named = commit({"--", "src/a.ts"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_NE(named.err.find("as-any-cast"), std::string::npos) << named.err;
  EXPECT_EQ(repo.git({"rev-parse", "HEAD"}).out, head);

  // Staged, then fixed on disk only: the staged copy is what would be committed.
  repo.stage({"src/a.ts"});
  repo.write("src/a.ts", "const a = 2;\n");
  auto staged = commit();
  EXPECT_EQ(staged.exitCode, 1);
  EXPECT_NE(staged.err.find("as-any-cast"), std::string::npos) << staged.err;
  // The fix committed with -a goes through, as does a clean file named alone.
  EXPECT_EQ(commit({"-a"}).exitCode, 0);
  repo.write("src/b.ts", "const b = 2;\n");
  EXPECT_EQ(commit({"--", "src/b.ts"}).exitCode, 0);
  EXPECT_NE(repo.git({"rev-parse", "HEAD"}).out, head);
}

// A hand-made index whose cache tree hides a tree that `git diff --cached` never lists:
// git commits it unless the hook's gate refuses.
TEST_F(InstallHooks, TheGateRefusesACacheTreeThatHidesContent) {
  repo.write("src/a.ts", "const a = 1;\n");
  repo.write("README.md", "readme\n");
  repo.commit_all();
  ASSERT_EQ(repo.run({"install-hooks", "--config", kCfg}).exitCode, 0);
  const std::string head = repo.git({"rev-parse", "HEAD"}).out;
  const std::string hidden = tree_holding(repo, "a.ts", "const a = x as any;\n");
  repo.git({"write-tree"});
  repo.write("README.md", "readme, edited\n");
  repo.stage({"README.md"});
  repoint_cached_tree(repo, repo.git({"rev-parse", "HEAD:src"}).out.substr(0, 40), hidden);

  auto refused = commit();
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("cache tree disagrees"), std::string::npos) << refused.err;
  EXPECT_EQ(repo.git({"rev-parse", "HEAD"}).out, head);
}

// A hook the project already had, not executable and ending with exit 0: after the
// install git runs it, the gate blocks, and the key on the reported line stays hidden.
TEST_F(InstallHooks, ExistingHookEndingInExitGetsAWorkingGate) {
  const fs::path hook = repo.path(".git/hooks/pre-commit");
  write_file(hook, "#!/bin/sh\necho project-check\nexit 0\n");
  fs::permissions(hook, fs::perms(0644), fs::perm_options::replace);
  auto installed = repo.run({"install-hooks", "--config", kCfg});
  EXPECT_EQ(installed.out, "kestrane: pre-commit hook appended (" + hook.string() + ")\n") << installed.err;
  EXPECT_EQ(fs::status(hook).permissions(), fs::perms(0755));
  EXPECT_TRUE(read_file(hook).ends_with(std::string(install::kHookEnd) + "\nexit 0\n"));

  const std::string key = "sk_live_abcdefgh12345678";
  repo.write("src/a.ts", "const k = \"" + key + "\" as any;\n");
  repo.stage({"src/a.ts"});
  auto blocked = commit();
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find("project-check"), std::string::npos);  // git shows hook output on stderr
  EXPECT_NE(blocked.err.find("as-any-cast"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("const k = \"sk_live_************5678\" as any;"), std::string::npos) << blocked.err;
  EXPECT_EQ(blocked.err.find(key), std::string::npos);
  EXPECT_FALSE(committed());
}

// The block's fallbacks: an unusable node path, a missing launcher, no configuration.
TEST_F(InstallHooks, BlockFallbacks) {
  const fs::path hook = repo.path(".git/hooks/pre-commit");
  repo.write("src/a.ts", "const a = x as any;\n");
  repo.stage({"src/a.ts"});

  write_file(hook, "#!/bin/sh\n" + install::hook_block(kLauncher, "/no/such/node") + "\n");
  fs::permissions(hook, fs::perms::owner_all);
  auto viaPath = commit();
  EXPECT_EQ(viaPath.exitCode, 1);
  EXPECT_NE(viaPath.err.find("as-any-cast"), std::string::npos) << viaPath.err;
  EXPECT_FALSE(committed());

  write_file(hook, "#!/bin/sh\n" + install::hook_block("/no/such/launcher", "node") + "\n");
  auto skipped = commit();
  EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_EQ(skipped.err, "kestrane: engine missing at /no/such/launcher — gate SKIPPED\n");
  EXPECT_TRUE(committed());

  fs::remove(repo.path(kCfg));
  write_file(hook, "#!/bin/sh\n" + install::hook_block(kLauncher, "node") + "\n");
  repo.write("src/b.ts", "const b = y as any;\n");
  repo.stage({"src/b.ts"});
  auto ungated = commit();
  EXPECT_EQ(ungated.exitCode, 0) << ungated.err;
  EXPECT_EQ(ungated.err, "");
}

}  // namespace
}  // namespace kestrane::test
