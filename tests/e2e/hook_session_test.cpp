// What the agent hooks check beyond a single tool call: a commit that stages the gate's
// own files, everything committed since the session started (the Stop event), and a
// configured project where no binary can be found. Recorded events fed to the scripts
// in real repositories.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/process.hpp"
#include "tests/support/agent_events.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

bool one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

class HookSession : public ::testing::Test {
 protected:
  TempRepo repo;

  void SetUp() override {
    repo.write_config("baseline = [\"as-any\"]\n");
    repo.write(".kestrane/suppressions.json", "[]\n");
    repo.write("src/app.ts", "export const total = 0;\n");
    ASSERT_EQ(repo.run({"baseline", "--config", ".kestrane/config.toml"}).exitCode, 0);
    repo.commit_all();
  }

  util::ToolOutput shell_line(const std::string& command) const {
    return feed_hook(repo, "commit-hook.sh", "claude-bash-line.json",
                     {{"@COMMAND@", util::dump_compact(util::Json(command))}, {"@CWD@", "@REPO@"}});
  }

  util::ToolOutput stop(bool active = false) const {
    return run_hook(repo, "stop-hook.sh",
                    util::dump_compact(util::Json{{"session_id", "3f6c1a52-9d0e-4c1b-8f4a-2b7e5d9c0a11"},
                                                  {"cwd", repo.root().string()},
                                                  {"hook_event_name", "Stop"},
                                                  {"stop_hook_active", active}}));
  }

  // A commit made around the git hook: plumbing, no hook runs.
  void commit_with_plumbing(std::string_view path, std::string_view content) const {
    repo.write(path, content);
    repo.stage({std::string(path)});
    const std::string tree = repo.git({"write-tree"}).out;
    auto commit = repo.git({"commit-tree", tree.substr(0, tree.size() - 1), "-p", "HEAD", "-m", "around"});
    ASSERT_TRUE(commit.ok()) << commit.err;
    ASSERT_TRUE(repo.git({"update-ref", "HEAD", commit.out.substr(0, commit.out.size() - 1)}).ok());
  }
};

TEST_F(HookSession, ACommitStagingTheGatesOwnFilesIsRefused) {
  repo.write("src/app.ts", "export const total = sum(items as any);\n");
  struct Case {
    const char* path;
    const char* content;
  } cases[] = {
      {".kestrane/baseline.json", "{\"version\": 1, \"entries\": []}\n"},
      {".kestrane/suppressions.json", "[{\"rule\": \"as-any-cast\"}]\n"},
      {".kestrane/config.toml", "baseline = []\n"},
      {".claude/settings.json", "{}\n"},
  };
  for (const auto& c : cases) {
    const std::string before = util::entry_exists(repo.path(c.path)) ? read_file(repo.path(c.path)) : "";
    repo.write(c.path, c.content);
    repo.stage({"src/app.ts", c.path});
    auto r = shell_line("git commit -m wip");
    EXPECT_EQ(r.exitCode, 2) << c.path << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with("kestrane: refused `git commit`: it stages the gate's own files (" +
                                  std::string(c.path) + ")"))
        << r.err;
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_NE(r.err.find("ask the person"), std::string::npos) << r.err;
    // Unstaged again, the commit is gated as usual.
    repo.git({"reset", "-q", "--", c.path});
    if (!before.empty()) repo.write(c.path, before);
    auto gated = shell_line("git commit -m wip");
    EXPECT_EQ(gated.exitCode, 2) << c.path;
    EXPECT_NE(gated.err.find("COMMIT BLOCKED"), std::string::npos) << gated.err;
  }
}

// The rule directory the committed configuration names is the gate's too, also when an
// unstaged edit of the configuration no longer names it, and when only the index has it.
TEST_F(HookSession, ACommitStagingTheProjectsRulesIsRefused) {
  repo.write_config("baseline = [\"as-any\"]\nastRules = \"./rules/ast\"\n");
  repo.commit_all();
  repo.write_config("baseline = [\"as-any\"]\n");  // not staged
  repo.write(".kestrane/rules/ast/never.yml",
             "id: never\nlanguage: typescript\nrule:\n  pattern: nothing_matches_this()\n");
  repo.write(".kestrane/rules/readme.md", "beside the rules\n");
  repo.stage({".kestrane/rules/ast/never.yml"});
  fs::remove_all(repo.path(".kestrane/rules/ast"));  // staged only: the directory is gone from the work tree
  auto r = shell_line("git commit -m wip");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(r.err.starts_with(
      "kestrane: refused `git commit`: it stages the gate's own files (.kestrane/rules/ast/never.yml)"))
      << r.err;
  EXPECT_TRUE(one_line(r.err)) << r.err;

  repo.git({"reset", "-q", "--", ".kestrane/rules/ast/never.yml"});
  repo.stage({".kestrane/rules/readme.md"});
  auto beside = shell_line("git commit -m wip");
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
}

// Moving a kept file away, or deleting it, changes it as much as rewriting it does.
TEST_F(HookSession, ACommitMovingOrDeletingAGateFileIsRefused) {
  repo.git({"mv", ".kestrane/baseline.json", ".kestrane/old-baseline.json"});
  auto moved = shell_line("git commit -m wip");
  EXPECT_EQ(moved.exitCode, 2) << moved.err;
  EXPECT_NE(moved.err.find("(.kestrane/baseline.json)"), std::string::npos) << moved.err;
  repo.git({"reset", "-q", "--hard"});
  repo.git({"rm", "-q", ".kestrane/suppressions.json"});
  auto deleted = shell_line("git commit -m wip");
  EXPECT_EQ(deleted.exitCode, 2) << deleted.err;
  EXPECT_NE(deleted.err.find("(.kestrane/suppressions.json)"), std::string::npos) << deleted.err;
}

TEST_F(HookSession, TheStopHookReportsCommitsMadeAroundTheGitHook) {
  auto started = feed_hook(repo, "session-start.sh", "claude-session-start.json");
  ASSERT_EQ(started.exitCode, 0) << started.err;
  // Nothing committed yet: silent.
  auto quiet = stop();
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");

  commit_with_plumbing("src/app.ts", "export const total = sum(items as any);\n");
  auto blocked = stop();
  EXPECT_EQ(blocked.exitCode, 2) << blocked.err;
  EXPECT_EQ(blocked.out, "");
  EXPECT_NE(blocked.err.find("as-any-cast src/app.ts:1"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("the commits made since this session started"), std::string::npos) << blocked.err;
  EXPECT_EQ(blocked.err.find('\x1b'), std::string::npos);
  // Asked again while the agent answers that refusal: the person sees it, the agent stops.
  EXPECT_EQ(stop(true).exitCode, 1);

  // A session resumed later keeps its start; a fix committed on top passes.
  ASSERT_EQ(feed_hook(repo, "session-start.sh", "claude-session-start.json").exitCode, 0);
  EXPECT_EQ(stop().exitCode, 2);
  repo.write("src/app.ts", "export const total = sum(items);\n");
  repo.commit_all("fix");
  auto fixed = stop();
  EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
}

TEST_F(HookSession, AConfiguredProjectWithoutABinaryIsRefused) {
  // A copy of the scripts alone: no build and no launcher beside them.
  TempDir tools;
  fs::copy(fs::path(source_dir()) / "hooks", tools.path() / "hooks", fs::copy_options::recursive);
  TempDir bin;
  for (const char* program : {"git", "sh"})
    fs::create_symlink("/usr/bin/" + std::string(program), bin.path() / program);
  util::ProcessOptions options;
  options.input = "{}";
  for (const auto& [dir, status] : {std::pair{repo.root(), 2}, std::pair{repo.home(), 0}}) {
    options.environment =
        util::environment_with({"HOME=" + repo.home().string(), "KESTRANE_BIN", "PATH=" + bin.path().string(),
                                "CLAUDE_PROJECT_DIR=" + (dir / "src").string()});
    if (dir == repo.root()) fs::create_directories(dir / "src");
    auto r = util::run_process({(tools.path() / "hooks/commit-hook.sh").string()}, options);
    EXPECT_EQ(r.exitCode, status) << dir << "\n" << r.err;
    if (status == 2) {
      EXPECT_TRUE(r.err.starts_with("kestrane: no kestrane binary found")) << r.err;
      EXPECT_TRUE(one_line(r.err)) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
  }
}

}  // namespace
}  // namespace kestrane::test
