// `kestrane init` run as a user runs it: real git repositories, a HOME of their own, and
// a search path that holds only the programs the run needs, so that no agent tool of
// the machine is ever detected or touched.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config.hpp"
#include "core/init/run.hpp"
#include "core/install/git_hook.hpp"
#include "core/install/run_time_command.hpp"
#include "core/util/json.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// The hook names bin/kestrane under this root. A settings command starting with it is taken as
// written by an earlier init.
const std::string kToolRoot = kestrane::test::source_dir();
// These are the exact lines that close every successful summary.
const std::string kNextSteps =
    "\nNEXT STEPS:\n"
    "  1. Run: kestrane doctor (is the gate really on: hook, tools, configuration)\n"
    "  2. Run: kestrane baseline --config .kestrane/config.toml (absorb pre-existing violations)\n"
    "  3. Commit .kestrane/ (configuration, baseline, suppressions) so that every clone is gated alike\n"
    "  4. Run: kestrane --self-test --config .kestrane/config.toml (every rule still catches its canary)\n"
    "  5. In CI: kestrane --diff <base> --config .kestrane/config.toml (every checker, whatever the commit "
    "budget)\n"
    "  6. Review .kestrane/convention-sources.json for project rules; write them as ast-grep YAML in "
    ".kestrane/rules/ast/\n";

// What a project without package.json is told to install.
const std::string kInstallLine =
    "install:   npm i -D -E kestrane @ast-grep/cli@0.51.1 typescript@5.9.3 knip@5.88.1 jscpd@4.0.5 "
    "dependency-cruiser@17.4.3 type-coverage@2.30.3\n";
// This is the settings status printed when no agent CLI is found and --agent-settings is not
// given.
const std::string kSkipped = std::string(init::kSettingsSkipped);

// This builds the whole expected standard output after the "scaffolded" line. The defaults match a
// run with no agent CLI, the four TypeScript extensions and a newly written configuration. With
// kept set, "(the kept configuration)" follows the checkers. Only diff-shape is listed because
// none of the node tools sits in node_modules/.bin.
std::string summary(const std::string& roots, const std::string& settings, const std::string& hook,
                    const std::string& agents = "agent hooks:     no agent CLIs detected\n",
                    const std::string& exts = "[\".ts\",\".tsx\",\".mts\",\".cts\"]", bool kept = false) {
  return "\n--- kestrane init summary ---\n"
         "roots:     " +
         roots +
         "\n"
         "exts:      " +
         exts +
         "\n"
         "skipDirs:  [\"node_modules\",\"dist\",\"tests\",\".worktrees\"]\n"
         "settings:  " +
         settings +
         " (.claude/settings.json)\n"
         "checkers:  [\"diff-shape\"]" +
         (kept ? " (the kept configuration)" : "") +
         "\n"
         "           not installed in node_modules/.bin: depcruise, jscpd, knip, tsc, type-coverage\n"
         "pre-commit hook: " +
         hook + "\n" + agents + kInstallLine + kNextSteps;
}

// A command as the settings file writes it: a JSON string.
std::string json_text(const std::string& command) { return util::dump_compact(util::Json(command)); }

// These are the exact bytes init writes for a new settings file: two-space indent, keys in byte
// order (PostToolUse before PreToolUse, hooks before matcher, command before type) and a final
// line feed. Each command comes from run_time_hook_command, so none names kToolRoot.
std::string fresh_settings() {
  return "{\n  \"hooks\": {\n"
         "    \"PostToolUse\": [\n      {\n        \"hooks\": [\n          {\n"
         "            \"command\": " +
         json_text(install::run_time_hook_command("hooks/edit-hook.sh")) +
         ",\n            \"type\": \"command\"\n"
         "          }\n        ],\n        \"matcher\": \"Edit|Write\"\n      }\n    ],\n"
         "    \"PreToolUse\": [\n      {\n        \"hooks\": [\n          {\n"
         "            \"command\": " +
         json_text(install::run_time_hook_command("hooks/commit-hook.sh")) +
         ",\n            \"type\": \"command\"\n"
         "          }\n        ],\n        \"matcher\": \"Bash\"\n      }\n    ],\n"
         "    \"SessionStart\": [\n      {\n        \"hooks\": [\n          {\n"
         "            \"command\": " +
         json_text(install::run_time_hook_command("hooks/session-start.sh")) +
         ",\n            \"type\": \"command\"\n"
         "          }\n        ]\n      }\n    ],\n"
         "    \"Stop\": [\n      {\n        \"hooks\": [\n          {\n"
         "            \"command\": " +
         json_text(install::run_time_hook_command("hooks/stop-hook.sh")) +
         ",\n            \"type\": \"command\"\n"
         "          }\n        ]\n      }\n    ]\n  }\n}\n";
}

// A directory of links to the few programs init, git and the hook need.
class Init : public ::testing::Test {
 protected:
  // Each tool is linked from the first line that which prints for it. bin is the only PATH entry,
  // so any agent CLI installed on the machine stays invisible.
  void SetUp() override {
    fs::create_directories(bin());
    for (const char* tool : {"git", "node", "which", "bash", "sh", "env"}) {
      auto found = util::run_process({"which", tool});
      ASSERT_TRUE(found.ok()) << tool << " is needed on the search path";
      std::string path = found.out.substr(0, found.out.find('\n'));
      fs::create_symlink(path, bin() / tool);
    }
  }
  fs::path bin() const { return repo.home().parent_path() / "bin"; }
  // GIT_CONFIG_NOSYSTEM keeps the machine's system-wide git configuration out of every run.
  std::vector<std::string> env() const { return {"PATH=" + bin().string(), "GIT_CONFIG_NOSYSTEM=1"}; }
  util::ToolOutput init(const fs::path& cwd, std::vector<std::string> args = {"init"}) const {
    return repo.run_in(cwd, args, env());
  }
  util::ToolOutput init() const { return init(repo.root()); }
  // `git commit` as a person types it: the hook runs node, the launcher and the binary.
  util::ToolOutput commit(const std::string& message) const {
    util::ProcessOptions options;
    options.cwd = repo.root().string();
    auto vars = env();
    vars.push_back("HOME=" + repo.home().string());
    vars.push_back("KESTRANE_BIN=" + kestrane::test::binary_path());
    options.environment = util::environment_with(vars);
    return util::run_process({"git", "commit", "-q", "-m", message}, options);
  }
  // With -q --verify, a repository without commits prints nothing, so an empty string means no
  // commit was made.
  std::string head() const { return repo.git({"rev-parse", "-q", "--verify", "HEAD"}).out; }
  TempRepo repo;
};

TEST_F(Init, FreshRepositoryThenARealCommitIsBlockedUntilFixed) {
  repo.write("src/a.ts", "export const a = 1;\n");
  auto run = init();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Standard output is compared whole: the scaffold line, then the summary for a new repository
  // with a hook created.
  EXPECT_EQ(run.out, "kestrane: scaffolded " + repo.path(".kestrane").string() + "/\n" +
                         summary("[\"src\"]", kSkipped, "created"));
  EXPECT_EQ(run.err, "");
  // No agent tool here: nothing for one is written into the project.
  EXPECT_FALSE(fs::exists(repo.path(".claude")));
  // The 17 characters are the detected roots line plus the first letter of the next key, "exts".
  EXPECT_EQ(read_file(repo.path(".kestrane/config.toml")).substr(0, 17), "roots = [\"src\"]\ne");
  // The fixtures tree mirrors each detected root.
  EXPECT_TRUE(fs::is_directory(repo.path(".kestrane/fixtures/src")));
  const std::string hook = read_file(repo.path(".git/hooks/pre-commit"));
  EXPECT_NE(hook.find("KESTRANE_ENGINE=\"" + kToolRoot + "/bin/kestrane\""), std::string::npos) << hook;
  // The hook records the node found on the restricted PATH, which is the link in bin.
  EXPECT_NE(hook.find("KESTRANE_NODE=\"" + (bin() / "node").string() + "\""), std::string::npos) << hook;

  repo.write("src/b.ts", "export const b = JSON.parse('1') as any;\n");
  repo.stage({"src/a.ts", "src/b.ts", ".kestrane"});
  auto blocked = commit("add b");
  EXPECT_NE(blocked.exitCode, 0);
  EXPECT_NE(blocked.err.find("as-any-cast"), std::string::npos) << blocked.err;
  EXPECT_NE(blocked.err.find("COMMIT BLOCKED"), std::string::npos) << blocked.err;
  // An empty HEAD means the blocked commit left no commit at all.
  EXPECT_EQ(head(), "");

  // The typed declaration removes the violation, so the same commit now goes through.
  repo.write("src/b.ts", "export const b: number = JSON.parse('1');\n");
  repo.stage({"src/b.ts"});
  auto passed = commit("add b");
  EXPECT_EQ(passed.exitCode, 0) << passed.err;
  EXPECT_NE(head(), "");

  // The other TypeScript extensions, added after init in a project that had only .ts
  // files, are gated too.
  for (std::string name : {"src/c.tsx", "src/d.mts", "src/e.cts"}) {
    // Each extension is gated although config.toml was written when the project held only .ts
    // files.
    repo.write(name, "export const c = JSON.parse('1') as any;\n");
    repo.stage({name});
    const std::string before = head();
    auto later = commit("add " + name);
    EXPECT_NE(later.exitCode, 0) << name;
    EXPECT_NE(strip_ansi(later.err).find("as-any-cast " + name + ":1"), std::string::npos) << name << later.err;
    EXPECT_EQ(head(), before) << name;
    // The file is unstaged so that the next commit holds only its own file and is not blocked by
    // this one again.
    repo.git({"rm", "-q", "--cached", name});
  }
}

TEST_F(Init, ExistingHookKeepsItsLinesAndTheGateRunsBeforeExec) {
  // The gate block is expected just before the final exec line, because exec replaces the shell
  // and nothing after it would run.
  const std::string original = "#!/bin/sh\necho custom-hook-ran >&2\nexec true\n";
  write_file(repo.path(".git/hooks/pre-commit"), original);
  fs::permissions(repo.path(".git/hooks/pre-commit"), fs::perms::owner_all);
  repo.write("src/a.ts", "export const a = 1 as any;\n");
  auto run = init();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("pre-commit hook: appended\n"), std::string::npos);
  const std::string hook = read_file(repo.path(".git/hooks/pre-commit"));
  EXPECT_EQ(hook, "#!/bin/sh\necho custom-hook-ran >&2\n" +
                      install::hook_block(kToolRoot + "/bin/kestrane", (bin() / "node").string()) + "\nexec true\n");
  // The hook's mode bits are kept exactly as they were.
  EXPECT_EQ(fs::status(repo.path(".git/hooks/pre-commit")).permissions(), fs::perms::owner_all);

  repo.stage({"src/a.ts"});
  auto blocked = commit("a");
  EXPECT_NE(blocked.exitCode, 0);
  // The person's own line still runs before the gate blocks the commit.
  EXPECT_NE(blocked.err.find("custom-hook-ran"), std::string::npos);
  EXPECT_NE(blocked.err.find("as-any-cast"), std::string::npos) << blocked.err;
  EXPECT_EQ(head(), "");
}

TEST_F(Init, SecondRunIsIdempotent) {
  // A stand-in agent tool: only its presence on the search path matters.
  write_file(bin() / "claude", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin() / "claude", fs::perms::owner_all);
  repo.write("src/a.ts", "export const a = 1;\n");
  auto first = init();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("agent hooks:     claude / cld / cursor-agent — created\n"), std::string::npos) << first.out;
  // The agent CLI's settings file goes under HOME, apart from the project's .claude/settings.json.
  EXPECT_TRUE(fs::exists(repo.home() / ".claude/settings.json"));

  const std::vector<std::string> kept = {".kestrane/config.toml", ".kestrane/suppressions.json",
                                         ".claude/settings.json", ".git/hooks/pre-commit"};
  std::vector<std::string> before;
  for (const auto& p : kept) before.push_back(read_file(repo.path(p)));
  // The stale convention sources are regenerated on the second run, and the new AGENTS.md gets
  // listed in knowledge_docs.
  write_file(repo.path(".kestrane/convention-sources.json"), "stale\n");
  write_file(repo.path("AGENTS.md"), "be careful\n");

  auto second = init();
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The kept configuration is reported on standard error, not treated as a failure.
  EXPECT_EQ(second.err, "kestrane: " + repo.path(".kestrane/config.toml").string() +
                            " already exists — preserved (not overwritten)\n");
  EXPECT_EQ(second.out, summary("[\"src\"]", "already-present", "unchanged",
                                "agent hooks:     claude / cld / cursor-agent — already-present\n",
                                "[\".ts\",\".tsx\",\".mts\",\".cts\"]", true));
  // All four files stay byte for byte as the first run left them.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(read_file(repo.path(kept[i])), before[i]) << kept[i];
  EXPECT_NE(read_file(repo.path(".kestrane/convention-sources.json")).find("\"knowledge_docs\": [\n    \"AGENTS.md\""),
            std::string::npos);
  // No backup is made, because the settings file did not change.
  EXPECT_FALSE(fs::exists(repo.path(".claude/settings.json.bak")));
}

// Directory names are the project's to choose: whatever they hold, the configuration init
// writes loads and names the same roots.
TEST_F(Init, RootsWithAnyCharacterReadBackUnchanged) {
  // Backslash, line feed, quote and tab must all be escaped in the TOML that init writes and read
  // back unchanged.
  const std::vector<std::string> roots = {"back\\slash/src", "new\nline/src", "quo\"te/src", "t\tab/src"};
  for (const auto& root : roots) repo.write(root + "/a.ts", "export const a = 1;\n");
  auto run = init();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->roots, roots);
  // The gate checks a file below such a root.
  repo.write("t\tab/src/b.ts", "export const b = JSON.parse('1') as any;\n");
  // env() is passed so the gate runs with the same restricted PATH.
  auto gate = repo.run({"--file", "t\tab/src/b.ts", "--config", ".kestrane/config.toml"}, env());
  EXPECT_EQ(gate.exitCode, 1) << gate.err;
  EXPECT_NE(strip_ansi(gate.err).find("b.ts"), std::string::npos) << gate.err;
}

TEST_F(Init, OutsideAGitRepositoryAndWithADirectoryArgument) {
  TempDir plain;
  fs::create_directories(plain.path() / "proj");
  // The directory argument is taken relative to the working directory, here a tree outside any git
  // repository.
  auto run = init(plain.path(), {"init", "proj"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // proj holds no sources, so init falls back to src and warns. The summary then also lists .astro
  // among the extensions.
  EXPECT_EQ(run.err, "kestrane: WARNING — no source roots detected; defaulting to [\"src\"] — review manually\n");
  EXPECT_EQ(run.out,
            "kestrane: scaffolded proj/.kestrane/\n" + summary("[\"src\"]", kSkipped, "skipped (not a git repo)",
                                                               "agent hooks:     no agent CLIs detected\n",
                                                               "[\".ts\",\".tsx\",\".mts\",\".cts\",\".astro\"]"));
  EXPECT_TRUE(fs::exists(plain.path() / "proj/.kestrane/config.toml"));
  EXPECT_FALSE(fs::exists(plain.path() / "proj/.claude"));

  // Asked for, the file is written without any agent tool on the machine.
  auto asked = init(plain.path(), {"init", "proj", "--agent-settings"});
  ASSERT_EQ(asked.exitCode, 0) << asked.err;
  EXPECT_NE(asked.out.find("settings:  created (.claude/settings.json)\n"), std::string::npos) << asked.out;
  EXPECT_EQ(read_file(plain.path() / "proj/.claude/settings.json"), fresh_settings());
}

TEST_F(Init, ProjectSettingsFile) {
  struct Case {
    const char* name;
    std::string before;
    std::string status;
  };
  // This is a hand-written file with an entry naming kToolRoot and an unrelated "model" member.
  // Both cases still count as merged.
  const std::string hand = "{\"hooks\": {\"PreToolUse\": [{\"matcher\": \"Bash\", \"hooks\": [{\"command\": \"" +
                           kToolRoot + "/hooks/commit-hook.sh\"}]}]}, \"model\": \"x\"}";
  const std::vector<Case> cases = {
      {"root array", "[1,2]", "merged"},
      {"other members and hooks", hand, "merged"},
      {"not json", "{\"hooks\": ", "invalid-json"},
      {"not text", std::string("\xff\xfe{}", 4), "invalid-json"},
      // Valid, but too deep to write back without risking the stack.
      {"deeply nested", "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}", "invalid-json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo project;
    project.write("src/a.ts", "export const a = 1;\n");
    project.write(".claude/settings.json", c.before);
    auto run = project.run({"init"}, env());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("settings:  " + c.status + " (.claude/settings.json)\n"), std::string::npos) << run.out;
    const std::string after = read_file(project.path(".claude/settings.json"));
    // An unreadable or too-deep file is left byte for byte as it was, with no backup. The error
    // names which of the two reasons applied.
    if (c.status == "invalid-json") {
      EXPECT_EQ(after, c.before);
      const std::string why =
          std::string(c.name) == "deeply nested" ? "nests deeper than 512 levels" : "is not valid JSON";
      EXPECT_EQ(run.err, "kestrane: " + project.path(".claude/settings.json").string() + " " + why +
                             " — left untouched; add hooks manually\n");
      EXPECT_FALSE(fs::exists(project.path(".claude/settings.json.bak")));
      continue;
    }
    // A merge first saves the exact prior bytes to settings.json.bak.
    EXPECT_EQ(read_file(project.path(".claude/settings.json.bak")), c.before);
    // A root that is not an object is replaced by the fresh settings outright.
    if (c.before == "[1,2]") {
      EXPECT_EQ(after, fresh_settings());
    }
  }
}

// Every member and hook of the person's stays; an entry an earlier init wrote with this
// machine's tool root is replaced by the one that finds kestrane at run time.
TEST_F(Init, ProjectSettingsKeepOtherMembers) {
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write(".claude/settings.json",
             "{\"model\": \"opus\", \"hooks\": {\"PreToolUse\": [{\"matcher\": \"Bash\", \"hooks\": [{\"command\": \"" +
                 kToolRoot +
                 "/hooks/commit-hook.sh\"}, {\"type\": \"command\", \"command\": \"mine.sh\"}]}],"
                 " \"Stop\": [{\"hooks\": []}]}}");
  auto run = init();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string after = read_file(repo.path(".claude/settings.json"));
  // The entry naming this machine's tool root goes (an earlier init's); the person's stays.
  const std::string pre =
      "    \"PreToolUse\": [\n      {\n        \"hooks\": [\n          {\n            \"command\": "
      "\"mine.sh\",\n            \"type\": \"command\"\n          },\n          {\n            \"command\": " +
      json_text(install::run_time_hook_command("hooks/commit-hook.sh")) +
      ",\n            \"type\": \"command\"\n"
      "          }\n        ],\n        \"matcher\": \"Bash\"\n      }\n    ],\n";
  // No trace of the machine's tool root remains anywhere in the merged file.
  EXPECT_EQ(after.find(kToolRoot), std::string::npos) << after;
  // The person's mine.sh stays first in the Bash entry, and the run-time commit hook follows it.
  EXPECT_NE(after.find(pre), std::string::npos) << after;
  // The person's empty Stop entry stays; the end-of-turn check comes after it.
  EXPECT_NE(after.find("    \"Stop\": [\n      {\n        \"hooks\": []\n      },\n      {\n"), std::string::npos)
      << after;
  // "model" stays after "hooks" because members are written in byte order.
  EXPECT_TRUE(after.ends_with("  },\n  \"model\": \"opus\"\n}\n")) << after;
}

// A settings file that is a link stays a link; the file it names is updated.
TEST_F(Init, LinkedProjectSettingsStayALink) {
  repo.write("shared/settings.json", "{}");
  fs::create_directories(repo.path(".claude"));
  // The link target is relative and resolves from .claude to the shared file.
  fs::create_symlink("../shared/settings.json", repo.path(".claude/settings.json"));
  auto run = init();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(repo.path(".claude/settings.json")));
  // The target gets the fresh settings, because {} holds no hooks to keep.
  EXPECT_EQ(read_file(repo.path("shared/settings.json")), fresh_settings());
  // The backup sits beside the link and holds the target's prior content.
  EXPECT_EQ(read_file(repo.path(".claude/settings.json.bak")), "{}");
}

TEST_F(Init, FailuresStopTheRunWithoutASummary) {
  struct Case {
    const char* name;
    std::function<void(const TempRepo&)> prepare;
    // The message is a verb, a space, then a path relative to the project root; the check rebuilds
    // it with the absolute root.
    std::string message;  // start of the stderr line after "kestrane: init failed: "
  };
  const std::vector<Case> cases = {
      {"settings path is a directory",
       [](const TempRepo& r) { fs::create_directories(r.path(".claude/settings.json/x")); },
       "write .claude/settings.json: "},
      {"a file where .kestrane goes", [](const TempRepo& r) { r.write(".kestrane", "mine\n"); },
       "mkdir .kestrane/rules/ast: "},
      {"depcruise file cannot be written",
       [](const TempRepo& r) {
         // An empty depcruise in node_modules/.bin is enough to make init write depcruise.cjs,
         // which the directory below then blocks.
         r.write("node_modules/.bin/depcruise", "");
         fs::create_directories(r.path(".kestrane/depcruise.cjs"));
       },
       "write .kestrane/depcruise.cjs: "},
      {"settings link loop",
       [](const TempRepo& r) {
         fs::create_directories(r.path(".claude"));
         // The link names itself, so following it never reaches a file and the write fails.
         fs::create_symlink("settings.json", r.path(".claude/settings.json"));
       },
       "write .claude/settings.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo project;
    c.prepare(project);
    auto run = project.run({"init"}, env());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.find("summary"), std::string::npos) << run.out;
    // For "write .claude/settings.json: ", expected becomes "kestrane: init failed: write "
    // followed by root + "/.claude/settings.json: ".
    std::string relative = c.message.substr(c.message.find(' ') + 1);
    const std::string expected = "kestrane: init failed: " + c.message.substr(0, c.message.find(' ') + 1) +
                                 project.root().string() + "/" + relative;
    EXPECT_TRUE(run.err.starts_with(expected)) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n"));
  }
  // Permission bits do not stop a process run as root, so this last case would not fail there.
  if (::geteuid() == 0) return;  // root writes anywhere
  TempRepo locked;
  // Read and execute only: nothing can be created in the root, so the first mkdir fails.
  fs::permissions(locked.root(), fs::perms::owner_read | fs::perms::owner_exec);
  auto run = locked.run({"init"}, env());
  // Write permission is restored before the checks so the temporary repository can still be
  // removed.
  fs::permissions(locked.root(), fs::perms::owner_all);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.err.starts_with("kestrane: init failed: mkdir ")) << run.err;
}

}  // namespace
}  // namespace kestrane::test
