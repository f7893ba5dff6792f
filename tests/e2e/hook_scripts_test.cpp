// The agent hook scripts fed recorded event payloads, running the built binary
// (KESTRANE_BIN) in real repositories with a temporary HOME.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/stats/record.hpp"
#include "core/tool_root.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/process.hpp"
#include "tests/support/agent_events.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = kestrane::test::source_dir();

class HookScripts : public ::testing::Test {
 protected:
  TempRepo repo;

  void SetUp() override {
    repo.write_config("baseline = [\"as-any\"]\n");
    repo.write("src/app.ts", "export const total = 0;\n");
    repo.commit_all();
  }

  util::ToolOutput hook(std::string_view script, std::string_view fixture, std::string_view file = "app.ts",
                        const std::vector<std::string>& env = {}) const {
    return feed_hook(repo, script, fixture, {{"@FILE@", std::string(file)}}, env);
  }
};

bool has_ansi(const std::string& text) { return text.find('\x1b') != std::string::npos; }

TEST_F(HookScripts, EditHookBlocksAViolatingEditAndPassesCleanOnes) {
  repo.write("src/app.ts", "export const total = sum(items as any);\n");
  auto blocked = hook("edit-hook.sh", "claude-edit.json");
  EXPECT_EQ(blocked.exitCode, 2);
  EXPECT_EQ(blocked.out, "");
  EXPECT_NE(blocked.err.find("VIOLATIONS IN EDITED FILE"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("as-any-cast src/app.ts:1"), std::string::npos) << blocked.err;
  EXPECT_FALSE(has_ansi(blocked.err));

  repo.write("src/app.ts", "export const total = sum(items);\n");
  auto clean = hook("edit-hook.sh", "claude-edit.json");
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");

  // Outside the configured roots, a deleted file, a repository without configuration.
  repo.write("docs/app.ts", "x as any\n");
  EXPECT_EQ(hook("edit-hook.sh", "claude-edit.json", "../docs/app.ts").exitCode, 0);
  EXPECT_EQ(hook("edit-hook.sh", "claude-edit.json", "gone.ts").exitCode, 0);
  fs::remove(repo.path(".kestrane/config.toml"));
  repo.write("src/app.ts", "x as any\n");
  auto unconfigured = hook("edit-hook.sh", "claude-edit.json");
  EXPECT_EQ(unconfigured.exitCode, 0);
  EXPECT_EQ(unconfigured.err, "");
}

// An edited file named like a command is checked as a file: it never uninstalls the
// pre-commit hook, writes a baseline or scaffolds.
TEST_F(HookScripts, EditHookOnFilesNamedLikeCommandsOnlyChecksThem) {
  ASSERT_EQ(repo.run({"install-hooks", "--config", ".kestrane/config.toml"}).exitCode, 0);
  repo.write("src/old.ts", "export const old = (x: unknown) => (x as any).y;\n");
  const std::string hook_text = read_file(repo.path(".git/hooks/pre-commit"));
  for (std::string name : {"uninstall", "baseline", "init", "doctor"}) {
    repo.write(name, "export const x = 1;\n");
    auto r = hook("edit-hook.sh", "claude-edit.json", "../" + name);
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(read_file(repo.path(".git/hooks/pre-commit")), hook_text) << name;
    EXPECT_FALSE(fs::exists(repo.path(".kestrane/baseline.json"))) << name;
  }
}

TEST_F(HookScripts, EditHookDecodesEscapedPaths) {
  repo.write("src/été \"draft\" 🚀.ts", "export const v = x as any;\n");
  auto r = hook("edit-hook.sh", "claude-write-unicode-path.json");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("src/été \"draft\" 🚀.ts:1"), std::string::npos) << r.err;
}

// A document nested a few hundred thousand levels deep before the field: reading it
// costs time and memory in proportion to its size, not to the square of its depth.
TEST_F(HookScripts, DeeplyNestedEventsAreReadInOnePass) {
  repo.write("src/app.ts", "export const total = sum(items as any);\n");
  constexpr std::size_t kDepth = 300000;
  std::string deep;
  for (std::size_t i = 0; i < kDepth; ++i) deep += i % 2 ? "[" : "{\"k\":";
  deep += "0";
  for (std::size_t i = kDepth; i-- > 0;) deep += i % 2 ? "]" : "}";
  auto r = feed_hook(repo, "edit-hook.sh", "claude-edit.json",
                     {{"@FILE@", "app.ts"}, {"\"tool_input\": {", "\"nested\": " + deep + ", \"tool_input\": {"}});
  EXPECT_EQ(r.exitCode, 2) << r.err.substr(0, 400);
  EXPECT_NE(r.err.find("as-any-cast src/app.ts:1"), std::string::npos) << r.err.substr(0, 400);
}

TEST_F(HookScripts, CommitHookGatesOnlyCommits) {
  repo.write("src/app.ts", "export const total = sum(items as any);\n");
  repo.stage({"src/app.ts"});

  auto status = hook("commit-hook.sh", "claude-bash-not-commit.json");
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_EQ(status.out + status.err, "");

  for (const char* fixture : {"claude-bash-commit.json", "claude-bash-cd-commit.json", "codex-shell-commit.json"}) {
    auto blocked = hook("commit-hook.sh", fixture);
    EXPECT_EQ(blocked.exitCode, 2) << fixture << "\n" << blocked.err;
    EXPECT_EQ(blocked.out, "") << fixture;
    EXPECT_NE(blocked.err.find("COMMIT BLOCKED"), std::string::npos) << fixture << "\n" << blocked.err;
  }

  repo.write("src/app.ts", "export const total = sum(items);\n");
  repo.stage({"src/app.ts"});
  auto clean = hook("commit-hook.sh", "claude-bash-commit.json");
  EXPECT_EQ(clean.exitCode, 0);
  EXPECT_EQ(clean.out + clean.err, "");
}

TEST_F(HookScripts, CommitHookRecognisesCommitsTheWayTheShellReadsTheLine) {
  repo.write("src/app.ts", "x as any\n");
  repo.stage({"src/app.ts"});
  const std::string parent = repo.root().parent_path().string();
  struct Case {
    const char* command;
    bool fromParent;  // the agent's cwd is the directory above the repository
    int status;
  } cases[] = {
      {"git commit -m \"x\"", false, 2},
      {"FOO=1 git commit --amend --no-edit", false, 2},
      {"if git commit -m x; then echo ok; fi", false, 2},
      {"git -C repo commit -m x", true, 2},
      {"cd repo; git commit", true, 2},
      {"bash -lc 'cd repo && git commit'", true, 2},
      {"cd repo && git commit -m 'a; cd /; b'", true, 2},  // the quoted cd is not run
      {"echo \"git commit\"", false, 0},
      {"git log --grep commit", false, 0},
      {"# git commit", false, 0},
      {"git commit-tree 'HEAD^{tree}'", false, 0},
      {"sh -c 'echo git commit'", false, 0},
      {"git commit -m x", true, 0},  // the parent is not a repository
  };
  for (const auto& c : cases) {
    util::Json event = {{"hook_event_name", "PreToolUse"},
                        {"tool_name", "Bash"},
                        {"cwd", c.fromParent ? parent : repo.root().string()},
                        {"tool_input", {{"command", c.command}}}};
    util::ProcessOptions options;
    options.input = util::dump_compact(event);
    options.environment =
        util::environment_with({"HOME=" + repo.home().string(), "KESTRANE_BIN=" + kestrane::test::binary_path(),
                                "KESTRANE_MODEL", "CLAUDE_PROJECT_DIR"});
    auto r = util::run_process({(kSource / "hooks/commit-hook.sh").string()}, options);
    EXPECT_EQ(r.exitCode, c.status) << c.command << "\n" << r.err;
  }
}

TEST_F(HookScripts, AGateWithoutAVerdictDoesNotBlockTheAgent) {
  const fs::path fake = repo.home() / "fake-kestrane";
  write_file(fake, "#!/bin/sh\necho 'kestrane: config not found: x' >&2\nexit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  repo.write("src/app.ts", "x as any\n");
  auto r = hook("edit-hook.sh", "claude-edit.json", "app.ts", {"KESTRANE_BIN=" + fake.string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kestrane: config not found: x\n");
}

TEST_F(HookScripts, AGateThatCrashesBlocksInsteadOfPassing) {
  struct Case {
    const char* body;
    const char* status;
  } cases[] = {
      {"kill -SEGV $$\n", "139"},
      {"echo 'kestrane: internal fault' >&2\nexit 101\n", "101"},
  };
  repo.write("src/app.ts", "export const total = 0;\n");
  repo.stage({"src/app.ts"});
  for (const auto& c : cases) {
    const fs::path fake = repo.home() / "fake-kestrane";
    write_file(fake, std::string("#!/bin/sh\n") + c.body);
    fs::permissions(fake, fs::perms::owner_all);
    for (auto [script, fixture] :
         {std::pair{"edit-hook.sh", "claude-edit.json"}, std::pair{"commit-hook.sh", "claude-bash-commit.json"}}) {
      auto r = hook(script, fixture, "app.ts", {"KESTRANE_BIN=" + fake.string()});
      EXPECT_EQ(r.exitCode, 2) << script << " " << c.status << r.err;
      EXPECT_NE(r.err.find(std::string("gate failed (status ") + c.status + ")"), std::string::npos) << r.err;
    }
  }
}

TEST_F(HookScripts, SessionStartWritesTheSessionFileTheIncidentLogReads) {
  ASSERT_EQ(repo.run({"install-hooks", "--config", ".kestrane/config.toml"}).exitCode, 0);
  const fs::path session = repo.home() / ".kestrane/sessions" / (stats::session_key(repo.root().string()) + ".json");
  struct Case {
    const char* fixture;
    std::optional<std::string> model;
    std::string sessionId;
  } cases[] = {
      {"session-start-model-object.json", "claude-sonnet-4-5", "s-2"},
      {"session-start-no-model.json", std::nullopt, "s-3"},
      {"claude-session-start.json", "claude-opus-4-1", "3f6c1a52-9d0e-4c1b-8f4a-2b7e5d9c0a11"},
  };
  for (const auto& c : cases) {
    auto r = hook("session-start.sh", c.fixture);
    EXPECT_EQ(r.exitCode, 0) << c.fixture;
    EXPECT_EQ(r.out + r.err, "") << c.fixture;
    auto doc = util::parse_json(read_file(session));
    ASSERT_TRUE(doc) << c.fixture;
    EXPECT_EQ(doc->value("sessionId", ""), c.sessionId) << c.fixture;
    EXPECT_EQ(doc->contains("model"), c.model.has_value()) << c.fixture;
    if (c.model) {
      EXPECT_EQ((*doc)["model"], *c.model) << c.fixture;
    }
    EXPECT_EQ(doc->value("startedAt", "").size(), 24u) << c.fixture;
  }

  // The last session drives the model of a blocked commit.
  repo.write("src/app.ts", "x as any\n");
  repo.stage({"src/app.ts"});
  auto gate = repo.run({"--staged", "--config", ".kestrane/config.toml"});
  ASSERT_EQ(gate.exitCode, 1);
  auto line = util::parse_json(read_file(repo.path(".kestrane/stats.jsonl")));
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["model"], "claude-opus-4-1");
  EXPECT_EQ((*line)["sessionId"], "3f6c1a52-9d0e-4c1b-8f4a-2b7e5d9c0a11");
}

TEST_F(HookScripts, SessionStartSaysWhenCommitsAreNotGated) {
  const std::string warning = "kestrane: the git pre-commit hook is not active here (";
  auto none = hook("session-start.sh", "claude-session-start.json");
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(none.err.starts_with(warning + repo.root().string() + "/.git/hooks/pre-commit)")) << none.err;
  EXPECT_TRUE(util::entry_exists(repo.home() / ".kestrane/sessions"));  // the session still counts

  ASSERT_EQ(repo.run({"install-hooks", "--config", ".kestrane/config.toml"}).exitCode, 0);
  EXPECT_EQ(hook("session-start.sh", "claude-session-start.json").err, "");

  // A block whose launcher is gone: doctor's check of the hook names it.
  const std::string hook_path = repo.path(".git/hooks/pre-commit").string();
  const std::string installed = read_file(hook_path);
  write_file(hook_path, replace_all(installed, tool_root() + "/bin/kestrane", "/nonexistent/bin/kestrane"));
  auto gone = hook("session-start.sh", "claude-session-start.json");
  EXPECT_EQ(gone.exitCode, 0);
  EXPECT_TRUE(gone.err.starts_with("kestrane: pre-commit hook: " + hook_path + " starts /nonexistent/bin/kestrane"))
      << gone.err;
  write_file(hook_path, installed);

  // husky set up after the install: git now runs .husky/_, which runs .husky/pre-commit.
  repo.git({"config", "core.hooksPath", ".husky/_"});
  auto husky = hook("session-start.sh", "claude-session-start.json");
  EXPECT_EQ(husky.exitCode, 0);
  EXPECT_TRUE(husky.err.starts_with(warning + repo.root().string() + "/.husky/pre-commit)")) << husky.err;
}

TEST_F(HookScripts, SessionStartOutsideAConfiguredRepositoryWritesNothing) {
  fs::remove(repo.path(".kestrane/config.toml"));
  auto r = hook("session-start.sh", "claude-session-start.json");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(util::entry_exists(repo.home() / ".kestrane/sessions"));
}

}  // namespace
}  // namespace kestrane::test
