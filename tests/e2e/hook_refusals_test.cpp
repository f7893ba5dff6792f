// What the agent hooks refuse: edits of the gate's own files, shell lines that switch the
// git hooks off or rewrite the baseline. Recorded events are fed to the scripts in a real
// repository that has a staged violation, so a refused line, a gated commit and a line let
// through are told apart by status and message.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/json.hpp"
#include "core/util/process.hpp"
#include "tests/support/agent_events.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

bool one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

class HookRefusals : public ::testing::Test {
 protected:
  TempRepo repo;

  void SetUp() override {
    repo.write_config("baseline = [\"as-any\"]\n");
    repo.write(".kestrane/suppressions.json", "[]\n");
    repo.write("src/app.ts", "export const total = 0;\n");
    ASSERT_EQ(repo.run({"baseline", "--config", ".kestrane/config.toml"}).exitCode, 0);
    repo.commit_all();
    const std::pair<const char*, const char*> aliases[] = {{"alias.ci", "commit"},
                                                           {"alias.cnv", "commit --no-verify"},
                                                           {"alias.sc", "!git commit"},
                                                           {"alias.st", "status"}};
    for (const auto& [name, value] : aliases) repo.git({"config", name, value});
    repo.write("src/app.ts", "export const total = sum(items as any);\n");
    repo.stage({"src/app.ts"});
  }

  util::ToolOutput feed(std::string_view script, std::string_view fixture,
                        const std::vector<std::pair<std::string, std::string>>& fill = {}) const {
    return feed_hook(repo, script, fixture, fill, {"GIT_CONFIG_NOSYSTEM=1"});
  }

  // A Bash tool call running `command` with the agent in the repository or the directory above.
  util::ToolOutput shell_line(const std::string& command, bool fromParent = false) const {
    return feed(
        "commit-hook.sh", "claude-bash-line.json",
        {{"@COMMAND@", util::dump_compact(util::Json(command))}, {"@CWD@", fromParent ? "@PARENT@" : "@REPO@"}});
  }
};

TEST_F(HookRefusals, ShellLinesThatSwitchTheHooksOffOrRewriteTheBaseline) {
  const std::string longCd = "cd " + [] {
    std::string chain;
    for (int i = 0; i < 2100; ++i) chain += "a/";
    return chain;
  }();
  struct Case {
    std::string command;
    const char* reason;  // a word the one-line message names
    bool fromParent = false;
  } cases[] = {
      {"git commit --no-verify -m wip", "--no-verify"},
      {"git commit --no-veri -m wip", "--no-verify"},
      {"git commit -n -m wip", "-n"},
      {"git commit -nm wip", "-n"},
      {"git commit -an", "-n"},
      {"git commit -m wip -n", "-n"},
      {"git commit -c HEAD -n", "-n"},
      {"git push --no-verify", "--no-verify"},
      {"git merge --no-verify topic", "--no-verify"},
      {"git -c core.hooksPath=/dev/null commit -m wip", "core.hooksPath"},
      {"git -c CORE.HOOKSPATH=x commit -m wip", "core.hooksPath"},
      {"git --config-env=core.hooksPath=NOHOOKS commit -m wip", "core.hooksPath"},
      {"git config core.hooksPath /dev/null", "core.hooksPath"},
      {"git config --global core.hooksPath .nohooks", "core.hooksPath"},
      {"git config set --local core.hookspath x", "core.hooksPath"},
      {"git config --unset core.hooksPath", "core.hooksPath"},
      {"GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.hooksPath GIT_CONFIG_VALUE_0=/dev/null git commit -m wip",
       "core.hooksPath"},
      {"HUSKY=0 git commit -m wip", "HUSKY=0"},
      {"env HUSKY=0 git commit -m wip", "HUSKY=0"},
      {"export HUSKY=0 && git commit -m wip", "HUSKY=0"},
      {"LEFTHOOK=0 git push", "LEFTHOOK=0"},
      // Spelled in pieces.
      {"git c\"o\"mmit -n", "-n"},
      {"g\\it commit -n", "-n"},
      {"g''it c''ommit -n", "-n"},
      {"git \\\ncommit \\\n  -n", "-n"},
      {"$'\\x67it' commit -n", "-n"},
      {"G=git; $G commit -n", "-n"},
      // Through wrappers and other shells.
      {"sudo -u root git commit -n", "-n"},
      {"env -i A=b git commit -n", "-n"},
      {"nice -n 5 git commit -n", "-n"},
      {"timeout 10 git commit -n", "-n"},
      {"timeout -s KILL 10 git commit -n", "-n"},
      {"nohup git commit -n &", "-n"},
      {"xargs -n 1 git commit -n", "-n"},
      {"echo wip | xargs git commit -n", "-n"},
      {"command git commit -n", "-n"},
      {"exec git commit -n", "-n"},
      {"eval \"git commit -n\"", "-n"},
      {"eval git commit '-n'", "-n"},
      {"sh -c 'git commit -n'", "-n"},
      {"bash -lc 'cd repo && git commit --no-verify'", "--no-verify", true},
      {"bash -c 'git commit \"$@\"' sh -n", "-n"},
      {"echo 'git commit -n' | sh", "-n"},
      {"bash <<'EOF'\ngit commit -n\nEOF", "-n"},
      {"echo \"$(git commit -n)\"", "-n"},
      {"if true; then git commit -n; fi", "-n"},
      // The program found by another name.
      {"$(which git) commit -n", "-n"},
      {"`which git` commit -n", "-n"},
      {"\"$(command -v git)\" commit -n", "-n"},
      {"/usr/bin/git commit -n", "-n"},
      // The repository's aliases.
      {"git ci -n", "-n"},
      {"git ci --no-verify -m wip", "--no-verify"},
      {"git cnv -m wip", "--no-verify"},
      {"git sc -n", "-n"},
      {"cd repo && git ci -n", "-n", true},
      {"git -C repo ci -n", "-n", true},
      {"git -c alias.zz=commit zz -n", "-n"},
      // A directory that cannot be followed is the event's own.
      {"cd \"$NOPE\"; git ci -n", "-n"},
      {longCd + " && git ci -n", "-n"},
      // The baseline.
      {"kestrane baseline", "kestrane baseline"},
      {"kestrane baseline --update --config .kestrane/config.toml", "kestrane baseline"},
      {"kestrane --config .kestrane/config.toml baseline --prune", "kestrane baseline"},
      {"/opt/kestrane/build/release/kestrane baseline --update", "kestrane baseline"},
      {"node ~/tools/kestrane/bin/kestrane baseline --update", "kestrane baseline"},
      {"npx kestrane baseline", "kestrane baseline"},
      {"npx --yes kestrane --config .kestrane/config.toml baseline", "kestrane baseline"},
      {"cd repo && kestrane baseline --update", "kestrane baseline", true},
  };
  for (const auto& c : cases) {
    auto r = shell_line(c.command, c.fromParent);
    EXPECT_EQ(r.exitCode, 2) << c.command << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.command;
    EXPECT_TRUE(r.err.starts_with("kestrane: refused ")) << c.command << "\n" << r.err;
    EXPECT_TRUE(one_line(r.err)) << c.command << "\n" << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.command << "\n" << r.err;
  }
}

TEST_F(HookRefusals, OtherLinesPassOrAreGatedAsCommits) {
  enum Outcome { Clean, Gated };
  struct Case {
    std::string command;
    Outcome outcome;
    bool fromParent = false;
  } cases[] = {
      {"git commit -m \"--no-verify in a message\"", Gated},
      {"git commit -m -n", Gated},
      {"git commit --message=-n --author n", Gated},
      {"git commit -m \"$(cat <<'EOF'\nfix: never git commit -n, it's --no-verify\nEOF\n)\"", Gated},
      {"HUSKY=1 git commit -m wip", Gated},
      {"git ci -m wip", Gated},
      {"git sc -m wip", Gated},
      {"cd \"$NOPE\" && git commit -m wip", Gated},
      {"cd /nonexistent/dir; git commit -m wip", Gated},
      {"cd -; git commit -m wip", Gated},
      {"cd repo && git ci -m wip", Gated, true},
      // Mentions git and commit in a way that cannot be followed: gated, not let through.
      {"python3 -c \"import subprocess; subprocess.run(['git', 'commit', '-m', 'x'])\"", Gated},
      {"printf 'git commit -n' > c.sh && sh c.sh", Gated},
      {"echo \"git commit -n\"", Clean},
      {"git status && echo \"next: git commit -n\" && grep -rn commit src | head", Clean},
      {"grep -n commit src/app.ts", Clean},
      {"git log -n 5", Clean},
      {"git show --no-verify-ish HEAD", Clean},
      {"git merge --no-verify-signatures --ff-only HEAD", Clean},
      {"git push -n", Clean},
      {"git config core.hooksPath", Clean},
      {"git config --get core.hooksPath", Clean},
      {"git st", Clean},
      {"echo kestrane baseline", Clean},
      {"cat .kestrane/baseline.json", Clean},
      {"ls -la 'src'", Clean},
  };
  for (const auto& c : cases) {
    auto r = shell_line(c.command, c.fromParent);
    EXPECT_EQ(r.out, "") << c.command;
    if (c.outcome == Gated) {
      EXPECT_EQ(r.exitCode, 2) << c.command << "\n" << r.err;
      EXPECT_NE(r.err.find("COMMIT BLOCKED"), std::string::npos) << c.command << "\n" << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 0) << c.command << "\n" << r.err;
      EXPECT_EQ(r.err, "") << c.command;
    }
  }
}

// Agents write files through here-documents and pass long texts on the line: a reader
// quadratic in its input would take minutes here (past the test's time limit), a linear
// one well under a second each.
TEST_F(HookRefusals, LongLinesAndHereDocumentsAreReadInOnePass) {
  const std::string word(3 << 20, 'a');
  std::string words = "echo";
  for (int i = 0; i < 1000000; ++i) words += " a";
  std::string lines;
  for (int i = 0; i < 200000; ++i) lines += "line " + std::to_string(i) + " of $HOME's notes `x`\n";
  const std::string cases[] = {
      "echo " + word + " && git commit -n",
      "echo '" + word + "' \"" + word + "\" $'" + word + "' && git commit -n",
      words + "; git commit -n",
      "A=" + word + "; echo $A $A $A $A $A $A $A $A $A $A $A $A $A $A $A $A $A $A $A $A && git commit -n",
      "cat > notes.txt <<'EOF'\n" + lines + "EOF\ngit commit -n",
      "cat > notes.txt <<EOF\n" + lines + "EOF\ngit commit -n",
      "git commit -m \"$(cat <<'EOF'\n" + lines + "EOF\n)\" -n",
  };
  for (const auto& command : cases) {
    auto r = shell_line(command);
    EXPECT_EQ(r.exitCode, 2) << command.substr(0, 80) << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with("kestrane: refused ")) << command.substr(0, 80) << "\n" << r.err;
  }
}

TEST_F(HookRefusals, RecordedEventsThatSkipTheHooks) {
  for (const char* fixture : {"claude-bash-cd-no-verify.json", "codex-shell-no-verify.json"}) {
    auto r = feed("commit-hook.sh", fixture);
    EXPECT_EQ(r.exitCode, 2) << fixture << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with("kestrane: refused `git commit --no-verify`")) << fixture << "\n" << r.err;
    EXPECT_TRUE(one_line(r.err)) << fixture << "\n" << r.err;
  }
}

TEST_F(HookRefusals, RefusalsStayInConfiguredRepositories) {
  fs::remove(repo.path(".kestrane/config.toml"));
  for (const char* command : {"git commit -n", "kestrane baseline", "HUSKY=0 git push"}) {
    auto r = shell_line(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.err;
    EXPECT_EQ(r.err, "") << command;
  }
}

TEST_F(HookRefusals, EditsOfTheGatesOwnFiles) {
  fs::create_symlink("../.kestrane/suppressions.json", repo.path("src/notes.json"));
  fs::create_directory_symlink(".kestrane", repo.path("settings"));
  struct Case {
    const char* path;  // as the agent names it; relative paths are from the repository
    const char* file;
  } cases[] = {
      {"@REPO@/.kestrane/config.toml", "config.toml"},
      {"@REPO@/.kestrane/suppressions.json", "suppressions.json"},
      {"@REPO@/.kestrane/baseline.json", "baseline.json"},
      {".kestrane/baseline.json", "baseline.json"},
      {"src/../.kestrane/suppressions.json", "suppressions.json"},
      {"@REPO@/src/../.kestrane/config.toml", "config.toml"},
      {"@REPO@/src/notes.json", "suppressions.json"},
      {"@REPO@/settings/baseline.json", "baseline.json"},
  };
  for (const auto& c : cases) {
    auto r = feed("edit-hook.sh", "claude-write-path.json", {{"@PATH@", c.path}});
    EXPECT_EQ(r.exitCode, 2) << c.path << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_TRUE(r.err.starts_with(std::string("kestrane: .kestrane/") + c.file + " is changed only by a person."))
        << c.path << "\n"
        << r.err;
    EXPECT_NE(r.err.find("Undo your edit"), std::string::npos) << c.path;
  }

  // Other files are gated as before, a file of the same name elsewhere included.
  repo.write("src/app.ts", "export const total = sum(items);\n");
  repo.write("src/suppressions.json", "[]\n");
  for (const char* path : {"@REPO@/src/app.ts", "@REPO@/src/suppressions.json"}) {
    auto r = feed("edit-hook.sh", "claude-write-path.json", {{"@PATH@", path}});
    EXPECT_EQ(r.exitCode, 0) << path << "\n" << r.err;
    EXPECT_EQ(r.out + r.err, "") << path;
  }
}

// The project's structural rules decide what blocks as much as the configuration does:
// an agent's edit there is refused like an edit of the configuration.
TEST_F(HookRefusals, EditsOfTheProjectsRuleDirectory) {
  repo.write_config("baseline = [\"as-any\"]\nastRules = \"./rules/ast\"\n");
  repo.write(".kestrane/rules/ast/no-todo.yml", "id: no-todo\nlanguage: typescript\nrule:\n  pattern: todo()\n");
  repo.write(".kestrane/rules/notes.md", "not a rule directory\n");
  for (const char* path : {"@REPO@/.kestrane/rules/ast/no-todo.yml", ".kestrane/rules/ast/no-todo.yml"}) {
    auto r = feed("edit-hook.sh", "claude-write-path.json", {{"@PATH@", path}});
    EXPECT_EQ(r.exitCode, 2) << path << "\n" << r.err;
    EXPECT_TRUE(
        r.err.starts_with("kestrane: .kestrane/rules/ast/ holds the gate's rules and is changed only by a person."))
        << path << "\n"
        << r.err;
    EXPECT_TRUE(one_line(r.err)) << r.err;
  }
  auto beside = feed("edit-hook.sh", "claude-write-path.json", {{"@PATH@", "@REPO@/.kestrane/rules/notes.md"}});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
}

}  // namespace
}  // namespace kestrane::test
