// Two people, two homes, two installs: what one commits must work for the other. The
// first installs kestrane in one prefix, runs init (husky keeps the hook file in the
// repository; an agent tool is on the machine) and commits; the second clones with
// kestrane installed elsewhere, and the committed hook and agent hooks gate there. No
// path of the first machine appears in anything the repository holds.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/json.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

struct Person {
  fs::path home;
  fs::path prefix;  // kestrane installed here (cmake --install)
  fs::path bin;     // git, node, the shell tools, and <prefix>/bin/kestrane
  std::vector<std::string> env() const {
    return {"HOME=" + home.string(),
            "PATH=" + bin.string(),
            "GIT_CONFIG_NOSYSTEM=1",
            "KESTRANE_BIN",
            "KESTRANE_PACKAGE_ROOT",
            "GIT_AUTHOR_NAME=p",
            "GIT_AUTHOR_EMAIL=p@example.com",
            "GIT_COMMITTER_NAME=p",
            "GIT_COMMITTER_EMAIL=p@example.com"};
  }
  util::ToolOutput run(const fs::path& cwd, const std::vector<std::string>& argv, const std::string& input = "") const {
    util::ProcessOptions options;
    options.cwd = cwd.string();
    options.environment = util::environment_with(env());
    if (!input.empty()) options.input = input;
    return util::run_process(argv, options);
  }
};

Person install(const fs::path& dir, const std::string& name) {
  Person p{dir / name / "home", dir / name / "opt kestrane", dir / name / "bin"};
  fs::create_directories(p.home);
  fs::create_directories(p.bin);
  const std::string build = fs::path(kestrane::test::binary_path()).parent_path().string();
  auto installed = util::run_process({"cmake", "--install", build, "--prefix", p.prefix.string()});
  EXPECT_TRUE(installed.ok()) << installed.err;
  for (const char* tool :
       {"git", "node", "sh",    "bash",   "env", "dirname", "readlink", "sed",  "cat",       "which",
        "awk", "grep", "mkdir", "mktemp", "mv",  "rm",      "cut",      "date", "sha256sum", "printf"}) {
    auto found = util::run_process({"which", tool});
    if (found.ok()) fs::create_symlink(found.out.substr(0, found.out.find('\n')), p.bin / tool);
  }
  fs::create_symlink(p.prefix / "bin" / "kestrane", p.bin / "kestrane");
  return p;
}

// What husky's `prepare` sets up in every clone: git runs .husky/_/pre-commit, which runs
// the project's .husky/pre-commit; the generated directory is not committed.
void husky(const Person& p, const fs::path& repo) {
  ASSERT_TRUE(p.run(repo, {"git", "config", "core.hooksPath", ".husky/_"}).ok());
  write_file(repo / ".husky/_/.gitignore", "*\n");
  write_file(repo / ".husky/_/pre-commit", "#!/bin/sh\nexec sh -e \"$(dirname \"$0\")/../pre-commit\"\n");
  fs::permissions(repo / ".husky/_/pre-commit", fs::perms::owner_all);
}

TEST(SharedClone, TheSecondPersonsCloneIsGatedAndHoldsNoPathOfTheFirst) {
  TempDir dir;
  const Person first = install(dir.path(), "first");
  const Person second = install(dir.path(), "second");
  // An agent tool on the first machine: init writes the project's agent settings.
  write_file(first.bin / "claude", "#!/bin/sh\nexit 0\n");
  fs::permissions(first.bin / "claude", fs::perms::owner_all);

  const fs::path origin = dir.path() / "origin.git";
  ASSERT_TRUE(first.run(dir.path(), {"git", "init", "-q", "--bare", "-b", "main", origin.string()}).ok());
  const fs::path mine = dir.path() / "first" / "app";
  ASSERT_TRUE(first.run(dir.path(), {"git", "clone", "-q", origin.string(), mine.string()}).ok());
  write_file(mine / "src/a.ts", "export const a = 1;\n");
  write_file(mine / ".husky/pre-commit", "#!/bin/sh\n");
  husky(first, mine);
  auto init = first.run(mine, {(first.bin / "kestrane").string(), "init"});
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_TRUE(contains(init.out, "settings:  created (.claude/settings.json)\n")) << init.out;
  ASSERT_TRUE(first.run(mine, {"git", "add", "-A"}).ok());
  auto committed = first.run(mine, {"git", "commit", "-q", "-m", "kestrane"});
  ASSERT_EQ(committed.exitCode, 0) << committed.err;
  ASSERT_TRUE(first.run(mine, {"git", "push", "-q", "origin", "main"}).ok());

  const fs::path theirs = dir.path() / "second" / "app";
  ASSERT_TRUE(second.run(dir.path(), {"git", "clone", "-q", origin.string(), theirs.string()}).ok());
  for (const fs::path& path : {first.home, first.prefix, mine}) {
    auto found = second.run(theirs, {"git", "grep", "-l", "-F", "-e", path.string(), "HEAD"});
    EXPECT_EQ(found.out, "") << path;
  }
  husky(second, theirs);
  write_file(theirs / "src/b.ts", "export const b = JSON.parse('1') as any;\n");
  ASSERT_TRUE(second.run(theirs, {"git", "add", "src/b.ts"}).ok());
  auto blocked = second.run(theirs, {"git", "commit", "-q", "-m", "slop"});
  EXPECT_NE(blocked.exitCode, 0);
  EXPECT_TRUE(contains(strip_ansi(blocked.err), "[HIGH] as-any-cast src/b.ts:1")) << blocked.err;

  // The agent hooks the first person committed run the second person's kestrane: the
  // session hook records the session in the second home.
  auto doc = util::parse_json(read_file(theirs / ".claude/settings.json"));
  ASSERT_TRUE(doc);
  const std::string session = (*doc)["hooks"]["SessionStart"][0]["hooks"][0]["command"];
  const std::string event = "{\"session_id\": \"s1\", \"model\": \"m1\", \"cwd\": \"" + theirs.string() + "\"}";
  auto started = second.run(theirs, {"sh", "-c", session}, event);
  EXPECT_EQ(started.exitCode, 0) << started.err;
  const fs::path sessions = second.home / ".kestrane" / "sessions";
  EXPECT_TRUE(fs::is_directory(sessions) && !fs::is_empty(sessions)) << started.err;
  EXPECT_FALSE(fs::exists(first.home / ".kestrane" / "sessions"));
}

}  // namespace
}  // namespace kestrane::test
