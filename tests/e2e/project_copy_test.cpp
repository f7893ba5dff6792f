// A project that depends on kestrane, and a hook file the project commits: the hook block
// names no path of the installing machine and runs the kestrane it finds when git runs it
// (the project's node_modules/.bin/kestrane, then PATH, then KESTRANE_BIN).
#include <filesystem>

#include <gtest/gtest.h>

#include "core/install/git_hook.hpp"
#include "core/install/run_time_command.hpp"
#include "core/util/json.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";
const std::string kLauncher = kestrane::test::source_dir() + "/bin/kestrane";

// A search path of links to the few programs git and the hook need, without kestrane.
fs::path tool_dir(const fs::path& dir) {
  fs::create_directories(dir);
  for (const char* tool : {"git", "node", "sh", "bash", "env", "dirname", "readlink", "sed", "cat", "which"}) {
    auto found = util::run_process({"which", tool});
    if (!found.ok()) continue;
    fs::create_symlink(found.out.substr(0, found.out.find('\n')), dir / tool);
  }
  return dir;
}

class ProjectCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write_config("baseline = [\"as-any\"]\n");
    bin = tool_dir(repo.home().parent_path() / "bin");
  }
  // git commit with nothing of kestrane in the environment but what `extra` adds.
  util::ToolOutput commit(const std::vector<std::string>& extra = {}) const {
    util::ProcessOptions options;
    options.cwd = repo.root().string();
    std::vector<std::string> env{"HOME=" + repo.home().string(), "GIT_CONFIG_NOSYSTEM=1", "PATH=" + bin.string(),
                                 "KESTRANE_BIN"};
    env.insert(env.end(), extra.begin(), extra.end());
    options.environment = util::environment_with(env);
    return util::run_process({"git", "commit", "-q", "-m", "x"}, options);
  }
  // node_modules/.bin/kestrane as npm links it: to the package's launcher.
  void install_project_copy() const {
    fs::create_directories(repo.path("node_modules/kestrane/bin"));
    fs::copy_file(kLauncher, repo.path("node_modules/kestrane/bin/kestrane"));
    fs::create_directories(repo.path("node_modules/.bin"));
    fs::create_symlink("../kestrane/bin/kestrane", repo.path("node_modules/.bin/kestrane"));
  }
  bool committed() const { return repo.git({"rev-parse", "-q", "--verify", "HEAD"}).ok(); }
  TempRepo repo;
  fs::path bin;
};

TEST_F(ProjectCopy, ADependencyGetsTheBlockThatFindsTheProjectsCopy) {
  repo.write("package.json", "{\"devDependencies\": {\"kestrane\": \"0.1.0\"}}\n");
  repo.write(".gitignore", "node_modules/\n");
  auto installed = repo.run({"install-hooks", "--config", kCfg});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  const std::string hook = read_file(repo.path(".git/hooks/pre-commit"));
  EXPECT_EQ(hook, "#!/usr/bin/env bash\n" + install::portable_hook_block() + "\n");
  EXPECT_FALSE(contains(hook, kestrane::test::source_dir())) << hook;

  repo.write("src/a.ts", "const a = x as any;\n");
  repo.stage({"src/a.ts", "package.json", ".gitignore", ".kestrane"});
  // Not installed yet (a clone before `npm ci`): said, and the commit is not stopped.
  auto bare = commit();
  EXPECT_EQ(bare.exitCode, 0) << bare.err;
  EXPECT_TRUE(contains(bare.err, "kestrane: not installed in this clone")) << bare.err;
  repo.git({"update-ref", "-d", "HEAD"});

  // The project's own copy, the launcher, runs the binary (KESTRANE_BIN stands for the
  // platform package's).
  install_project_copy();
  auto blocked = commit({"KESTRANE_BIN=" + kestrane::test::binary_path()});
  EXPECT_EQ(blocked.exitCode, 1) << blocked.err;
  EXPECT_TRUE(contains(blocked.err, "as-any-cast")) << blocked.err;
  EXPECT_FALSE(committed());

  auto doctor = repo.run({"doctor"}, {"KESTRANE_BIN=" + kestrane::test::binary_path()});
  EXPECT_TRUE(contains(doctor.out, "ok    pre-commit hook: " + repo.path(".git/hooks/pre-commit").string() +
                                       " runs the project's kestrane (" +
                                       repo.path("node_modules/.bin/kestrane").string() + ")\n"))
      << doctor.out;
  fs::remove_all(repo.path("node_modules"));
  auto gone = repo.run({"doctor"}, {"PATH=" + bin.string(), "KESTRANE_BIN"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_TRUE(contains(gone.out,
                       "finds no kestrane (node_modules/.bin/kestrane, PATH, KESTRANE_BIN) — install "
                       "the project's dependencies (npm ci)\n"))
      << gone.out;
}

// Without the project's copy the block takes `kestrane` from PATH, then $KESTRANE_BIN.
TEST_F(ProjectCopy, ATrackedHuskyHookFindsKestraneOnPathOrInKestraneBin) {
  repo.git({"config", "core.hooksPath", ".husky/_"});
  repo.write(".husky/_/pre-commit", "#!/bin/sh\nexec sh -e \"$(dirname \"$0\")/../pre-commit\"\n");
  fs::permissions(repo.path(".husky/_/pre-commit"), fs::perms::owner_all);
  repo.write(".husky/pre-commit", "npm test\n");
  auto installed = repo.run({"install-hooks", "--config", kCfg});
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  EXPECT_EQ(read_file(repo.path(".husky/pre-commit")), "npm test\n" + install::portable_hook_block() + "\n");

  // "npm test" stands for the project's own check.
  write_file(bin / "npm", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "npm", fs::perms::owner_all);
  repo.write("src/a.ts", "const a = x as any;\n");
  repo.stage({"src/a.ts"});

  auto kestrane_bin = commit({"KESTRANE_BIN=" + kestrane::test::binary_path()});
  EXPECT_EQ(kestrane_bin.exitCode, 1) << kestrane_bin.err;
  EXPECT_TRUE(contains(kestrane_bin.err, "as-any-cast")) << kestrane_bin.err;

  fs::create_symlink(kestrane::test::binary_path(), bin / "kestrane");
  auto on_path = commit();
  EXPECT_EQ(on_path.exitCode, 1) << on_path.err;
  EXPECT_TRUE(contains(on_path.err, "as-any-cast")) << on_path.err;
  EXPECT_FALSE(committed());
}

// The committed agent settings run the hook scripts of the project's own copy, with no
// kestrane on PATH: the session hook records the session in this person's home.
TEST_F(ProjectCopy, CommittedAgentHooksRunTheProjectsCopy) {
  install_project_copy();
  fs::copy(kestrane::test::source_dir() + "/hooks", repo.path("node_modules/kestrane/hooks"),
           fs::copy_options::recursive);
  util::ProcessOptions options;
  options.cwd = repo.root().string();
  options.environment = util::environment_with({"HOME=" + repo.home().string(), "PATH=" + bin.string(),
                                                "CLAUDE_PROJECT_DIR=" + repo.root().string(),
                                                "KESTRANE_BIN=" + kestrane::test::binary_path()});
  options.input = "{\"session_id\": \"s1\", \"model\": \"m1\", \"cwd\": \"" + repo.root().string() + "\"}";
  auto started = util::run_process({"sh", "-c", install::run_time_hook_command("hooks/session-start.sh")}, options);
  EXPECT_EQ(started.exitCode, 0) << started.err;
  const fs::path sessions = repo.home() / ".kestrane" / "sessions";
  EXPECT_TRUE(fs::is_directory(sessions) && !fs::is_empty(sessions)) << started.err;

  // Nothing installed in this clone: the command does nothing and succeeds.
  fs::remove_all(repo.path("node_modules"));
  fs::remove_all(sessions);
  options.environment = util::environment_with({"HOME=" + repo.home().string(), "PATH=" + bin.string(),
                                                "CLAUDE_PROJECT_DIR=" + repo.root().string(), "KESTRANE_BIN"});
  auto none = util::run_process({"sh", "-c", install::run_time_hook_command("hooks/session-start.sh")}, options);
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_FALSE(fs::exists(sessions));
}

// Run from a project's own copy (the npm package in node_modules), the agent hooks in the
// home directory are the commands that find kestrane at run time, the same as the
// project's settings hold (so an agent runs each hook once), never paths into one
// project's node_modules.
TEST_F(ProjectCopy, AgentHooksFromAProjectsCopyNameNoProject) {
  install_project_copy();
  const std::string package = fs::canonical(repo.path("node_modules/kestrane")).string();
  write_file(bin / "claude", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin / "claude", fs::perms::owner_all);
  const std::vector<std::string> env{"PATH=" + bin.string(), "KESTRANE_PACKAGE_ROOT=" + package, "KESTRANE_BIN"};

  auto installed = repo.run({"agent-hooks", "install", "--agent", "claude"}, env);
  ASSERT_EQ(installed.exitCode, 0) << installed.err;
  const std::string user = read_file(repo.home() / ".claude/settings.json");
  EXPECT_FALSE(contains(user, package)) << user;
  EXPECT_TRUE(contains(user, util::dump_compact(util::Json(install::run_time_hook_command("hooks/commit-hook.sh")))))
      << user;
  auto status = repo.run({"agent-hooks", "status"}, env);
  EXPECT_TRUE(contains(status.out, "installed")) << status.out;

  auto init = repo.run({"init"}, env);
  ASSERT_EQ(init.exitCode, 0) << init.err;
  const std::string project = read_file(repo.path(".claude/settings.json"));
  for (const char* script : {"hooks/commit-hook.sh", "hooks/edit-hook.sh", "hooks/session-start.sh"}) {
    const std::string command = util::dump_compact(util::Json(install::run_time_hook_command(script)));
    EXPECT_TRUE(contains(project, command)) << script;
    EXPECT_TRUE(contains(user, command)) << script;
  }

  auto removed = repo.run({"agent-hooks", "remove", "--agent", "claude"}, env);
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_FALSE(fs::exists(repo.home() / ".claude/settings.json") &&
               contains(read_file(repo.home() / ".claude/settings.json"), "node_modules/kestrane"));
}

}  // namespace
}  // namespace kestrane::test
