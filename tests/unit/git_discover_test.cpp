// The work tree's top level found without git must be git's own answer whenever it is
// given, and layouts out of the ordinary must be left to git.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/git/discover.hpp"
#include "core/util/process.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::git {
namespace {

namespace fs = std::filesystem;

// Runs git rev-parse --show-toplevel in dir. It returns nullopt when git fails, and otherwise
// git's output without its one trailing line feed.
std::optional<std::string> git_answer(const fs::path& dir) {
  util::ProcessOptions options;
  options.cwd = dir.string();
  auto result = util::run_process({"git", "rev-parse", "--show-toplevel"}, options);
  if (!result.ok()) return std::nullopt;
  std::string out = result.out;
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

using test::ScopedEnv;

// The cases run in order against one shared repository, each making its layout only when its turn
// comes. Every case either answers without git and matches git exactly, or declines. An
// environment variable that changes where git looks makes it decline, while GIT_INDEX_FILE, set
// inside hooks, does not.
TEST(PlainTopLevel, AgreesWithGitOrLeavesItToGit) {
  test::TempRepo repo;
  repo.write("src/deep/a.ts", "x\n");
  repo.write("outside/kdir/config.toml", "");
  repo.commit_all();
  const fs::path root = repo.root();
  const fs::path scratch = root.parent_path();

  const struct {
    const char* name;
    std::function<fs::path()> arrange;  // the directory asked about
    bool plain;                         // answered without git
    const char* env_name = nullptr;
    const char* env_value = nullptr;
  } cases[] = {
      {"top level", [&] { return root; }, true},
      {"a subdirectory", [&] { return root / "src/deep"; }, true},
      {"through a link",
       [&] {
         fs::create_directory_symlink(root / "src", scratch / "linked-src");
         return scratch / "linked-src" / "deep";
       },
       true},
      {"a nested repository",
       [&] {
         fs::create_directories(root / "vendor/lib");
         util::run_process({"git", "init", "-q", (root / "vendor/lib").string()});
         return root / "vendor/lib";
       },
       true},
      {"inside .git", [&] { return root / ".git/refs"; }, false},
      {"a linked worktree",
       [&] {
         repo.git({"worktree", "add", "-q", (scratch / "wt").string()});
         return scratch / "wt" / "src";
       },
       false},
      {"a bare repository",
       [&] {
         util::run_process({"git", "init", "-q", "--bare", (scratch / "bare.git").string()});
         return scratch / "bare.git";
       },
       false},
      {"outside any repository", [&] { return scratch / "nowhere"; }, false},
      {"GIT_DIR set", [&] { return root / "src"; }, false, "GIT_DIR", ".git"},
      {"GIT_CEILING_DIRECTORIES set", [&] { return root / "src"; }, false, "GIT_CEILING_DIRECTORIES", "/"},
      {"a hook's environment", [&] { return root / "src"; }, true, "GIT_INDEX_FILE", ".git/index.lock"},
      {"-c core.worktree", [&] { return root / "src"; }, false, "GIT_CONFIG_PARAMETERS", "'core.worktree'='/tmp'"},
  };
  // Made before the loop so that the "outside any repository" case asks about a directory that
  // exists.
  fs::create_directories(scratch / "nowhere");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = c.arrange();
    // Cases without a variable still get a ScopedEnv, on a name no case reads, so the set-up is
    // the same for every row.
    ScopedEnv env(c.env_name ? c.env_name : "KESTRANE_UNUSED", c.env_value);
    const auto plain = plain_top_level(dir.string());
    EXPECT_EQ(plain.has_value(), c.plain);
    if (plain) {
      // A plain answer counts only when it is the very string git prints.
      EXPECT_EQ(plain, git_answer(dir));
    }
  }

  // The repository's own configuration moving the work tree or including files.
  for (const char* setting : {"core.worktree", "core.bare", "include.path"}) {
    SCOPED_TRACE(setting);
    repo.git({"config", setting, std::string(setting) == "core.bare" ? "true" : "/tmp"});
    EXPECT_FALSE(plain_top_level(root.string()));
    repo.git({"config", "--unset", setting});
    EXPECT_EQ(plain_top_level(root.string()), git_answer(root));
  }
  // A HEAD git would not accept.
  test::write_file(root / ".git/HEAD", "garbage\n");
  // An unreadable HEAD makes the lookup decline rather than guess.
  EXPECT_FALSE(plain_top_level(root.string()));
}

// A run remembers its answer for its own directory only, and only while it lasts.
TEST(PlainTopLevel, IsRememberedForOneDirectoryWhileARunLasts) {
  test::TempRepo repo;
  repo.write("src/a.ts", "x\n");
  const std::string root = repo.root().string();
  const std::string src = (repo.root() / "src").string();
  {
    // While run is alive, the answer for root is remembered. Setting core.worktree, which would
    // otherwise make the lookup decline, does not change it.
    RememberedTopLevel run(root);
    ASSERT_EQ(run.answer(), git_answer(repo.root()));
    repo.git({"config", "core.worktree", "/tmp"});
    EXPECT_EQ(plain_top_level(root), run.answer());
    EXPECT_FALSE(plain_top_level(src));  // another directory is looked at afresh
  }
  // Outside the block the remembered answer is gone, and core.worktree is still set, so root is
  // now declined.
  EXPECT_FALSE(plain_top_level(root));
}

}  // namespace
}  // namespace kestrane::git
