// `doctor` says whether the gate is really on: the hook git actually runs, the
// configuration, the gate's files, the tools; status 1 only when a fact fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

bool has_line(const std::string& out, const std::string& start) {
  return out.starts_with(start) || out.find("\n" + start) != std::string::npos;
}

TEST(Doctor, AfterInitTheGateIsOnAndHuskyTurnsItOff) {
  TempRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  ASSERT_EQ(repo.run({"init"}).exitCode, 0);

  // The binary under test stands for an installed one.
  const std::vector<std::string> bin{"KESTRANE_BIN=" + kestrane::test::binary_path()};
  auto r = repo.run({"doctor"}, bin);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(
      has_line(r.out, "ok    pre-commit hook: " + repo.root().string() + "/.git/hooks/pre-commit runs this kestrane"))
      << r.out;
  EXPECT_TRUE(has_line(r.out, "ok    configuration: ")) << r.out;
  EXPECT_TRUE(has_line(r.out, "warn  baseline.json: none — run: kestrane baseline --config ")) << r.out;
  EXPECT_TRUE(has_line(
      r.out, "ok    packs: no-stubs, ts-suppress, as-any, live-secrets, eval-ban, pii-logs, weak-hash; ux: none\n"))
      << r.out;
  EXPECT_FALSE(has_line(r.out, "warn  live-secrets is off")) << r.out;
  EXPECT_TRUE(has_line(r.out, "ok    structural: dynamic-code, errors, security, stubs, tests, types (rules in " +
                                  kestrane::test::source_dir() + "/rules)\n"))
      << r.out;
  EXPECT_TRUE(has_line(r.out, "ok    skill: ")) << r.out;

  // husky installed after init: git runs .husky/_, whose pre-commit runs .husky/pre-commit.
  repo.git({"config", "core.hooksPath", ".husky/_"});
  auto husky = repo.run({"doctor"}, bin);
  EXPECT_EQ(husky.exitCode, 1) << husky.out;
  EXPECT_TRUE(husky.out.starts_with("fail  pre-commit hook: " + repo.root().string() +
                                    "/.husky/pre-commit does not exist (git runs its hooks from there) — run: "
                                    "kestrane install-hooks --config .kestrane/config.toml\n"))
      << husky.out;
  ASSERT_EQ(repo.run({"install-hooks", "--config", ".kestrane/config.toml"}).exitCode, 0);
  EXPECT_EQ(repo.run({"doctor"}, bin).exitCode, 0);
}

TEST(Doctor, ABrokenConfigurationOrHookFails) {
  TempRepo repo;
  repo.write_config("baseline = [\"no-such-pack\"]\n");
  repo.write(".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
  auto r = repo.run({"doctor"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.starts_with("fail  pre-commit hook: " + repo.root().string() +
                                "/.git/hooks/pre-commit does not run kestrane — "))
      << r.out;
  EXPECT_TRUE(has_line(r.out, "fail  configuration: kestrane: ")) << r.out;

  // A hooks path that leads nowhere git can run a hook from.
  repo.write("notes.txt", "a file, not a directory\n");
  for (const std::string hooks_path : {"missing/dir", "notes.txt", ".husky/_"}) {
    repo.git({"config", "core.hooksPath", hooks_path});
    auto off = repo.run({"doctor"});
    EXPECT_EQ(off.exitCode, 1) << hooks_path;
    EXPECT_TRUE(off.out.starts_with("fail  pre-commit hook: ")) << hooks_path << "\n" << off.out;
    EXPECT_NE(off.out.find("does not exist (git runs its hooks from there)"), std::string::npos) << off.out;
  }
}

// A hook that keeps the block but never reaches it, or whose block was edited so that it
// no longer gates, fails: the block is compared with what install-hooks writes, and the
// hook is run on a commit of a known violation.
// A structural module whose rule directory is gone checks nothing: doctor says which.
TEST(Doctor, StructuralModulesWithoutTheirRulesFail) {
  namespace fs = std::filesystem;
  // An installed package (the tool root) that lost one module's rules.
  TempDir package;
  fs::copy(kestrane::test::source_dir() + "/rules", package.path() / "rules", fs::copy_options::recursive);
  fs::remove_all(package.path() / "rules/errors");
  write_file(package.path() / "bin/kestrane", "");
  const std::vector<std::string> env{"KESTRANE_PACKAGE_ROOT=" + package.path().string()};

  TempRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write_config("[structural]\ntypes = true\nerrors = true\n");
  auto r = repo.run({"doctor"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(has_line(r.out, "fail  structural module errors: its rules are missing (" +
                                  (package.path() / "rules/errors/ast").string() + ") — reinstall kestrane\n"))
      << r.out;
  EXPECT_TRUE(has_line(r.out, "ok    structural: types (rules in " + (package.path() / "rules").string() + ")\n"))
      << r.out;

  repo.write_config("[structural]\ntypes = false\n");
  EXPECT_TRUE(has_line(repo.run({"doctor"}, env).out, "ok    structural: none\n"));
}

TEST(Doctor, AHookThatDoesNotBlockFails) {
  TempRepo repo;
  repo.write("src/a.ts", "export const a = 1;\n");
  ASSERT_EQ(repo.run({"init"}).exitCode, 0);
  const std::vector<std::string> bin{"KESTRANE_BIN=" + kestrane::test::binary_path()};
  const std::string hook = repo.path(".git/hooks/pre-commit").string();
  const std::string installed = read_file(hook);
  const std::string fix = " — run: kestrane install-hooks --config .kestrane/config.toml\n";
  struct Case {
    std::string name, text, line;
  } cases[] = {
      {"an early exit", "#!/bin/sh\nexit 0\n" + installed.substr(installed.find('\n') + 1),
       "fail  pre-commit hook: " + hook + " lets a staged violation through (it exited 0)" + fix},
      {"a block that asks for the version",
       [&] {
         std::string text = installed;
         const std::string staged = "--staged --config \"$KESTRANE_ROOT/.kestrane/config.toml\"";
         text.replace(text.find(staged), staged.size(), "--version");
         return text;
       }(),
       "fail  pre-commit hook: " + hook + ": its kestrane block differs from what install-hooks writes" + fix},
      {"a line before the block that fails for its own reasons",
       "#!/bin/sh\nfalse || exit 3\n" + installed.substr(installed.find('\n') + 1),
       "fail  pre-commit hook: " + hook +
           " lets a staged violation through (it ended with exit status 3 without the gate's report)" + fix},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo.write(".git/hooks/pre-commit", c.text);
    auto r = repo.run({"doctor"}, bin);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(r.out.starts_with(c.line)) << r.out;
  }
  // Put back as installed, it passes again; the repository's own files are untouched.
  repo.write(".git/hooks/pre-commit", installed);
  auto r = repo.run({"doctor"}, bin);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has_line(r.out, "ok    pre-commit hook: " + hook + " runs this kestrane")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(repo.path(".kestrane/stats.jsonl")));
  EXPECT_FALSE(std::filesystem::exists(repo.home() / ".kestrane/stats.jsonl"));
  EXPECT_EQ(repo.git({"status", "--porcelain", "--", "src"}).out, "?? src/\n");
}

}  // namespace
}  // namespace kestrane::test
