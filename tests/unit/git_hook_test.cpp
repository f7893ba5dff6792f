// The pre-commit hook block: composing it into existing hooks, quoting the paths it
// embeds, and installing it into real repositories.
#include "core/install/git_hook.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/util/process.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::install {
namespace {

namespace fs = std::filesystem;

// Every composition case and both exact-text checks compare against this block, built from fixed
// engine and node paths, so any change to hook_block's output shows up in all of them.
const std::string kBlock = hook_block("/opt/k/bin/kestrane", "/usr/bin/node");
// Markers kept as strings so the composition cases can hand-build old hooks that hold an earlier
// block, a cut-off block or a stray end marker.
const std::string kBegin(kHookBegin);
const std::string kEnd(kHookEnd);

// Each path is embedded inside double quotes. A node path that is not executable falls back to
// node on PATH. The gate runs only when the work tree has .kestrane/config.toml. A failing engine
// aborts the commit through exit 1, while a missing engine only warns on stderr.
TEST(GitHookBlock, ExactLines) {
  EXPECT_EQ(kBlock,
            "# kestrane-hook v1 BEGIN\n"
            "KESTRANE_ROOT=$(git rev-parse --show-toplevel 2>/dev/null)\n"
            "KESTRANE_ENGINE=\"/opt/k/bin/kestrane\"\n"
            "KESTRANE_NODE=\"/usr/bin/node\"\n"
            "[ -x \"$KESTRANE_NODE\" ] || KESTRANE_NODE=node\n"
            "if [ -n \"$KESTRANE_ROOT\" ] && [ -f \"$KESTRANE_ROOT/.kestrane/config.toml\" ]; then\n"
            "  if [ -f \"$KESTRANE_ENGINE\" ]; then\n"
            "    \"$KESTRANE_NODE\" \"$KESTRANE_ENGINE\" --staged --config \"$KESTRANE_ROOT/.kestrane/config.toml\" "
            "|| exit 1\n"
            "  else\n"
            "    echo \"kestrane: engine missing at $KESTRANE_ENGINE — gate SKIPPED\" >&2\n"
            "  fi\n"
            "fi\n"
            "# kestrane-hook v1 END");
}

// The shell must read each embedded path back as the same text and run nothing.
TEST(GitHookBlock, PathsCannotRunCommands) {
  // The process runs in this empty directory, so any command substitution that did run would leave
  // PWNED here, where the check after the run finds it.
  test::TempDir dir;
  // The paths hold a double quote with a space, $( ), backticks, backslashes including a trailing
  // one, a variable reference, a single quote and non-ASCII letters.
  for (std::string path : {"/tmp/a\"b c", "/x/$(touch PWNED)/k", "/x/`touch PWNED`", "/back\\slash\\", "/d$HOME",
                           "/q'uote", "/ünï/cödé"}) {
    SCOPED_TRACE(path);
    // The same text is given as engine and node path so that both quoted assignments are tested.
    const std::string block = hook_block(path, path);
    std::string assignments;
    // Only the two assignment lines are run, from the key to the next line feed, because running
    // the whole block would call git and the engine.
    for (auto key : {"KESTRANE_ENGINE=", "KESTRANE_NODE="}) {
      auto at = block.find(key);
      assignments += block.substr(at, block.find('\n', at) - at) + "\n";
    }
    util::ProcessOptions options;
    options.cwd = dir.path().string();
    // printf prints both variables joined by '|', so the output equals path|path only if the shell
    // reads each quoted value back unchanged.
    auto run = util::run_process({"sh", "-c", assignments + "printf '%s|%s' \"$KESTRANE_ENGINE\" \"$KESTRANE_NODE\""},
                                 options);
    ASSERT_TRUE(run.ok()) << run.err;
    EXPECT_EQ(run.out, path + "|" + path);
    EXPECT_FALSE(fs::exists(dir.path() / "PWNED"));
  }
}

// compose_hook_text takes the existing hook text, or nullopt when there is no file, and returns
// the whole new hook.
TEST(GitHookBlock, Composition) {
  struct Case {
    const char* name;
    std::optional<std::string> old;
    std::string expected;
  };
  // A missing or empty hook gets a bash shebang. Otherwise trailing blank lines are dropped, a
  // final line feed is added, and the block goes at the end. It goes instead just above a
  // top-level exec, or a last top-level exit. An existing BEGIN..END block is replaced where it
  // stands, and a BEGIN with no END is replaced through to the end of the text.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, "#!/usr/bin/env bash\n" + kBlock + "\n"},
      {"empty file", "", "#!/usr/bin/env bash\n" + kBlock + "\n"},
      {"appended", "#!/bin/sh\nnpm test\n", "#!/bin/sh\nnpm test\n" + kBlock + "\n"},
      {"trailing blank lines dropped", "#!/bin/sh\nnpm test\n\n\n", "#!/bin/sh\nnpm test\n" + kBlock + "\n"},
      {"no final line feed", "#!/bin/sh\nnpm test", "#!/bin/sh\nnpm test\n" + kBlock + "\n"},
      {"above exec", "#!/bin/sh\nnpx x\nexec lint-staged\n", "#!/bin/sh\nnpx x\n" + kBlock + "\nexec lint-staged\n"},
      {"indented exec, not execute", "#!/bin/sh\nexecute-me\n\texec foo --bar",
       "#!/bin/sh\nexecute-me\n" + kBlock + "\n\texec foo --bar"},
      {"replaced in place", "#!/bin/sh\n" + kBegin + "\nold\n" + kEnd + "\nnpm test\n",
       "#!/bin/sh\n" + kBlock + "\nnpm test\n"},
      {"no end marker", "a\n" + kBegin + "\nold stuff\n", "a\n" + kBlock},
      {"stray end above", "x\n" + kEnd + "\nmid\n" + kBegin + "\nold\n" + kEnd + "\ntail\n",
       "x\n" + kEnd + "\nmid\n" + kBlock + "\ntail\n"},
      // A block after a final exit would never run.
      {"above exit 0", "#!/bin/sh\nnpm test\nexit 0\n", "#!/bin/sh\nnpm test\n" + kBlock + "\nexit 0\n"},
      {"above bare exit, comments after", "#!/bin/sh\nnpm test\nexit\n\n# end\n",
       "#!/bin/sh\nnpm test\n" + kBlock + "\nexit\n\n# end\n"},
      {"above exit $?, no final line feed", "#!/bin/sh\nnpm test\nexit $?",
       "#!/bin/sh\nnpm test\n" + kBlock + "\nexit $?"},
      {"above indented exit", "#!/bin/sh\nnpm test\n  exit 1\n", "#!/bin/sh\nnpm test\n" + kBlock + "\n  exit 1\n"},
      {"above exit after closed compounds",
       "#!/bin/sh\nif [ -z \"$CI\" ]; then\n  echo fi\nfi\ncase \"$1\" in\n  a|b) x ;;\nesac\nexit 0\n",
       "#!/bin/sh\nif [ -z \"$CI\" ]; then\n  echo fi\nfi\ncase \"$1\" in\n  a|b) x ;;\nesac\n" + kBlock +
           "\nexit 0\n"},
      {"exec wins over a final exit", "#!/bin/sh\nexec lint-staged\nexit 0\n",
       "#!/bin/sh\n" + kBlock + "\nexec lint-staged\nexit 0\n"},
      // An exit that is not the hook's last top-level command leaves the block at the end.
      {"exit inside an if", "#!/bin/sh\nif [ -n \"$CI\" ]; then\n  exit 0\nfi\n",
       "#!/bin/sh\nif [ -n \"$CI\" ]; then\n  exit 0\nfi\n" + kBlock + "\n"},
      {"exit closing an if on its line", "#!/bin/sh\nif [ -n \"$CI\" ]; then\n  exit 0; fi\n",
       "#!/bin/sh\nif [ -n \"$CI\" ]; then\n  exit 0; fi\n" + kBlock + "\n"},
      {"exit ending a || list", "#!/bin/sh\nnpm test ||\n  exit 1\n",
       "#!/bin/sh\nnpm test ||\n  exit 1\n" + kBlock + "\n"},
      {"exit after a backslash", "#!/bin/sh\nnpm test && \\\n  exit 0\n",
       "#!/bin/sh\nnpm test && \\\n  exit 0\n" + kBlock + "\n"},
      {"exitcode is not exit", "#!/bin/sh\nexitcode=1\n", "#!/bin/sh\nexitcode=1\n" + kBlock + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compose_hook_text(c.old, kBlock), c.expected);
  }
  // Composing again changes nothing, wherever the block went.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compose_hook_text(c.expected, kBlock), c.expected);
  }
}

// Real repositories; git reads neither the machine's nor the user's configuration.
class GitHookInstall : public ::testing::Test {
 protected:
  // Ignoring the global and system configuration keeps a machine-wide core.hooksPath or similar
  // setting from moving where these tests expect the hook.
  void SetUp() override {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }
  // The variables are removed, not restored to any earlier values.
  void TearDown() override {
    ::unsetenv("GIT_CONFIG_GLOBAL");
    ::unsetenv("GIT_CONFIG_NOSYSTEM");
  }
  std::expected<HookInstall, std::string> install(const fs::path& dir, std::string_view launcher = "/k/bin/kestrane") {
    return install_pre_commit_hook(dir.string(), launcher, "/usr/bin/node");
  }
  // lstat gives the link's own inode for a symlink. If the install replaced the file rather than
  // leaving it alone, the inode would differ, which is what the unchanged checks catch.
  static ino_t inode(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_ino;
  }
  // stat follows links, so a linked hook reports its target's permission bits. The mask drops the
  // file-type bits.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  test::TempRepo repo;
};

TEST_F(GitHookInstall, CreatedUnchangedUpdated) {
  const fs::path hook = repo.path(".git/hooks/pre-commit");
  // With the hooks directory gone, the first install must create it as well as the file.
  fs::remove_all(repo.path(".git/hooks"));
  auto first = install(repo.root());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, "created");
  EXPECT_EQ(first->hookPath, hook.string());
  EXPECT_EQ(test::read_file(hook), "#!/usr/bin/env bash\n" + hook_block("/k/bin/kestrane", "/usr/bin/node") + "\n");
  EXPECT_EQ(mode(hook), 0755u);

  const ino_t before = inode(hook);
  auto second = install(repo.root());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, "unchanged");
  EXPECT_EQ(inode(hook), before);  // not rewritten

  // A moved tool root rewrites the block in place; lines around it and the mode stay.
  test::write_file(hook, "#!/bin/sh\necho before\n" + test::read_file(hook) + "echo after\n");
  // This sets the mode to 0700 exactly. The owner can already execute, so the update must keep
  // this mode rather than reset it to 0755.
  fs::permissions(hook, fs::perms::owner_all);
  auto moved = install(repo.root(), "/elsewhere/bin/kestrane");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, "updated");
  EXPECT_EQ(test::read_file(hook), "#!/bin/sh\necho before\n#!/usr/bin/env bash\n" +
                                       hook_block("/elsewhere/bin/kestrane", "/usr/bin/node") + "\necho after\n");
  EXPECT_EQ(mode(hook), 0700u);
}

// git skips a hook that is not executable: execute is added wherever read is granted,
// also when the text needs no change.
TEST_F(GitHookInstall, HookBecomesExecutable) {
  const fs::path hook = repo.path(".git/hooks/pre-commit");
  struct Case {
    unsigned before;
    unsigned after;
  };
  // Execute is added only where read is set. So 0604 becomes 0705, with the group left at 0, and
  // 0444 becomes 0555.
  const std::vector<Case> cases = {{0644, 0755}, {0600, 0700}, {0640, 0750}, {0604, 0705}, {0444, 0555}, {0755, 0755}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before));
    test::write_file(hook, "#!/bin/sh\nnpm test\n");
    ::chmod(hook.c_str(), c.before);
    auto appended = install(repo.root());
    ASSERT_TRUE(appended) << appended.error();
    EXPECT_EQ(appended->status, "appended");
    EXPECT_EQ(mode(hook), c.after);

    ::chmod(hook.c_str(), c.before);
    const ino_t before = inode(hook);
    auto again = install(repo.root());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->status, "unchanged");
    EXPECT_EQ(mode(hook), c.after);
    EXPECT_EQ(inode(hook), before);
  }
}

// The block is written through the link into its target. The link stays a link, and the target's
// mode goes from 0644 to 0755.
TEST_F(GitHookInstall, ExistingHookIsAppendedThroughALink) {
  const fs::path real = repo.path("shared-hooks/pre-commit");
  test::write_file(real, "#!/bin/sh\nnpm test\n");
  ::chmod(real.c_str(), 0644);
  fs::create_directories(repo.path(".git/hooks"));
  fs::create_symlink(real, repo.path(".git/hooks/pre-commit"));
  auto result = install(repo.root());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, "appended");
  EXPECT_TRUE(fs::is_symlink(repo.path(".git/hooks/pre-commit")));
  EXPECT_EQ(test::read_file(real), "#!/bin/sh\nnpm test\n" + hook_block("/k/bin/kestrane", "/usr/bin/node") + "\n");
  EXPECT_EQ(mode(real), 0755u);
}

// A relative core.hooksPath resolves from the top of the work tree. An absolute one is used as
// given, and .husky/_ is redirected to .husky/pre-commit.
TEST_F(GitHookInstall, HooksPathVariants) {
  struct Case {
    std::string setting;
    std::string runFrom;   // directory the install is pointed at, relative to the repository
    std::string expected;  // hook file, relative to the repository
  };
  const std::vector<Case> cases = {
      {"custom-hooks", "", "custom-hooks/pre-commit"},
      // git runs hooks from the top of the working tree, whatever directory init was given.
      {"custom-hooks", "sub/dir", "custom-hooks/pre-commit"},
      {repo.path("abs-hooks").string(), "", "abs-hooks/pre-commit"},
      // husky's generated directory runs the user's .husky/pre-commit.
      {".husky/_", "", ".husky/pre-commit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + " from '" + c.runFrom + "'");
    repo.git({"config", "core.hooksPath", c.setting});
    fs::create_directories(repo.path(c.runFrom));
    auto result = install(repo.root() / c.runFrom);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, "created");
    EXPECT_EQ(result->hookPath, repo.path(c.expected).string());
    EXPECT_TRUE(fs::exists(repo.path(c.expected)));
    // Removing each hook lets the next case report created again.
    fs::remove(repo.path(c.expected));
  }
  // The hook must be neither in husky's generated directory nor under a hooks directory resolved
  // from the subdirectory.
  EXPECT_FALSE(fs::exists(repo.path(".husky/_/pre-commit")));
  EXPECT_FALSE(fs::exists(repo.path("sub/dir/custom-hooks")));

  // An existing husky hook keeps its command and gets the block after it.
  test::write_file(repo.path(".husky/pre-commit"), "npx lint-staged\n");
  // The husky hook has no shebang. Appending keeps its first line as it is and puts the block
  // straight after it.
  auto husky = install(repo.root());
  ASSERT_TRUE(husky);
  EXPECT_EQ(husky->status, "appended");
  EXPECT_TRUE(test::read_file(repo.path(".husky/pre-commit")).starts_with("npx lint-staged\n" + kBegin));
}

TEST_F(GitHookInstall, LinkedWorktreeUsesTheSharedHooks) {
  repo.write("a.txt", "a\n");
  repo.commit_all();
  const fs::path tree = repo.root().parent_path() / "tree";
  ASSERT_TRUE(repo.git({"worktree", "add", "-q", tree.string()}).ok());
  auto result = install(tree);
  ASSERT_TRUE(result) << result.error();
  // The linked work tree's install resolves to the main repository's hooks directory.
  EXPECT_EQ(result->hookPath, repo.path(".git/hooks/pre-commit").string());
}

TEST_F(GitHookInstall, Failures) {
  test::TempDir plain;
  auto outside = install(plain.path());
  ASSERT_FALSE(outside);
  // Outside any repository the error text is fixed.
  EXPECT_EQ(outside.error(), "git rev-parse --git-dir failed (not a git repository?)");

  // A file where the hooks directory should be.
  repo.git({"config", "core.hooksPath", "blocked"});
  repo.write("blocked", "keep me\n");
  auto blocked = install(repo.root());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("create hooks dir " + repo.path("blocked").string() + ": "))
      << blocked.error();
  EXPECT_EQ(test::read_file(repo.path("blocked")), "keep me\n");

  // A hook that is not text is never rewritten.
  repo.git({"config", "core.hooksPath", "bin-hooks"});
  // The explicit length keeps the NUL byte inside the string, and the file must come back byte for
  // byte after the refused read.
  repo.write("bin-hooks/pre-commit", std::string("\xff\xfe\0x", 4));
  auto binary = install(repo.root());
  ASSERT_FALSE(binary);
  EXPECT_TRUE(binary.error().starts_with("read " + repo.path("bin-hooks/pre-commit").string() + ": "));
  EXPECT_EQ(test::read_file(repo.path("bin-hooks/pre-commit")), std::string("\xff\xfe\0x", 4));
}

}  // namespace
}  // namespace kestrane::install
