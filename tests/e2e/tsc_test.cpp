// The tsc checker through the built binary: the project's pinned compiler for real
// diagnostics, fake tsc scripts for the ways a tool can fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kTsconfig =
    "{\n  \"compilerOptions\": {\n    \"strict\": true,\n    \"types\": []\n  },\n  \"include\": [\"src\"]\n}\n";
const std::string kBrokenTsconfig =
    "{\n  \"compilerOptions\": {\n    \"notARealOption\": true,\n    \"strict\": true,\n    \"types\": []\n  },\n"
    "  \"include\": [\"src\"]\n}\n";

class TscGate : public CheckerGate {
 protected:
  TscGate() : CheckerGate("tsc") {}

  void SetUp() override {
    repo.write_config("[checkers.tsc]\n");
    repo.write("tsconfig.json", kTsconfig);
    repo.write("src/ok.ts", "export const one: number = 1;\n");
    repo.stage({"tsconfig.json", "src/ok.ts"});
  }
};

TEST_F(TscGate, StagedTypeErrorBlocksUntilFixed) {
  use_real_tool();
  repo.write("src/bad.ts", "export const n: number = \"x\";\n");
  repo.stage({"src/bad.ts"});
  auto blocked = repo.run(staged());
  std::string visible = strip_ansi(blocked.err);
  EXPECT_EQ(blocked.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible,
                  "── checker:tsc ──\n"
                  "[HIGH] tsc-TS2322 src/bad.ts:1\n"
                  "  × Type 'string' is not assignable to type 'number'.\n"
                  "  ✓ Fix the type error — do not suppress.\n"))
      << visible;
  EXPECT_FALSE(has(visible, "KESTRANE: tsc")) << visible;  // no tool notes
  EXPECT_EQ(read_file(repo.path(".kestrane/cache/.gitignore")), "*\n");
  EXPECT_EQ(health().consecutiveFailures, 0u);
  EXPECT_TRUE(health().lastDurationSeconds.has_value());

  // The warm incremental run sees the fix.
  repo.write("src/bad.ts", "export const n: number = 2;\n");
  repo.stage({"src/bad.ts"});
  auto clean = repo.run(staged());
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(has(clean.err, "tsc")) << clean.err;
}

// An error in tsconfig itself means nothing was type-checked as configured: an infra
// failure (two in a row turn the checker off), not a violation on tsconfig.json.
TEST_F(TscGate, BrokenTsconfigIsAnInfraFailureThenOff) {
  use_real_tool();
  repo.write("tsconfig.json", kBrokenTsconfig);
  repo.stage({"tsconfig.json"});
  const std::string failure =
      "tsc(tsconfig.json) failed: tsconfig.json:3: TS5023: Unknown compiler option 'notARealOption'.";

  auto first = repo.run(staged());
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_TRUE(has(first.err, "⚠ KESTRANE: tsc: " + failure + "\n")) << first.err;
  EXPECT_FALSE(has(first.err, "CHECKER OFF")) << first.err;
  EXPECT_FALSE(has(first.err, "tsconfig.json:3\x1b")) << first.err;  // not reported as a violation
  EXPECT_EQ(health().consecutiveFailures, 1u);
  EXPECT_EQ(health().lastError, failure);

  auto second = repo.run(staged());
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_TRUE(has(second.err, "⚠ KESTRANE: tsc: " + failure +
                                  "\n⚠ KESTRANE: CHECKER OFF: tsc infra-failed 2 consecutive commit runs — its checks "
                                  "are NOT gating (fail-open). Last error: " +
                                  failure + "\n"))
      << second.err;

  repo.write("tsconfig.json", kTsconfig);
  auto healthy = repo.run(staged());
  EXPECT_FALSE(has(healthy.err, "tsc")) << healthy.err;
  EXPECT_EQ(health().consecutiveFailures, 0u);
  EXPECT_EQ(health().lastError, failure);
}

// Without tsc anywhere (and without `date`, which the stamp does not need): a skip that
// counts as an infra failure, stamped with the run's time.
TEST_F(TscGate, MissingCompilerIsSkippedAndCounted) {
  TempDir bin;
  fs::create_symlink("/usr/bin/git", bin.path() / "git");
  const std::vector<std::string> env{"PATH=" + bin.path().string()};

  auto first = repo.run(staged(), env);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_TRUE(has(first.err, "⚠ KESTRANE: skipped: tsc (no tsc binary (local or PATH))\n")) << first.err;
  const auto stamp = health().lastFailure.value_or("");
  EXPECT_EQ(stamp.size(), 24u) << stamp;
  EXPECT_NE(stamp, std::string(checkers::kEpochTimestamp));
  EXPECT_EQ(health().lastError, "skipped: no tsc binary (local or PATH)");

  auto second = repo.run(staged(), env);
  EXPECT_TRUE(has(second.err,
                  "⚠ KESTRANE: CHECKER OFF: tsc infra-failed 2 consecutive commit runs — its checks are "
                  "NOT gating (fail-open). Last error: skipped: no tsc binary (local or PATH)\n"))
      << second.err;

  fs::remove(repo.path("tsconfig.json"));
  auto no_project = repo.run(staged(), env);
  EXPECT_TRUE(has(no_project.err, "⚠ KESTRANE: skipped: tsc (no tsconfig.json)\n")) << no_project.err;
}

TEST_F(TscGate, ArgumentsFollowTheSettings) {
  fake_tool(
      "#!/bin/sh\nif [ \"$1\" = --showConfig ]; then echo '{\"files\": [\"./src/ok.ts\"]}'; exit 0; fi\n"
      "printf '%s\\n' \"$@\" >> args.txt\n");
  ASSERT_EQ(repo.run(staged()).exitCode, 0);
  const std::string root = repo.root().string();
  // A commit is checked in its own program, whose configuration lies beside the project's;
  // the build information goes to the user's cache, under the repository's key, named for
  // the project and the compiler.
  const std::string args = read_file(repo.path("args.txt"));
  const std::string head = "--noEmit\n--pretty\nfalse\n-p\n" + root + "/.kestrane-change-";
  EXPECT_EQ(args.substr(0, head.size()), head) << args;
  EXPECT_TRUE(has(args, "/tsconfig.json\n--incremental\n--tsBuildInfoFile\n" + repo.home().string() +
                            "/.cache/kestrane/" + repo.root().filename().string() + "-"))
      << args;
  EXPECT_TRUE(args.find("/tsc-change-tsconfig.json-") != std::string::npos && args.ends_with(".tsbuildinfo\n")) << args;

  fs::remove(repo.path("args.txt"));
  repo.write("web/tsconfig.json", "{\"include\": [\"../src\"]}\n");  // holds the staged src/ok.ts
  repo.write_config("[checkers.tsc]\ntsconfig = [\"web/tsconfig.json\", 3]\nincremental = false\n");
  ASSERT_EQ(repo.run(staged()).exitCode, 0);
  EXPECT_EQ(read_file(repo.path("args.txt")), "--noEmit\n--pretty\nfalse\n-p\n" + root + "/web/tsconfig.json\n");

  fs::remove(repo.path("args.txt"));
  repo.write_config("[checkers.tsc]\ntsconfig = []\n");
  auto none = repo.run(staged());
  EXPECT_FALSE(has(none.err, "tsc")) << none.err;
  EXPECT_FALSE(util::entry_exists(repo.path("args.txt")));
}

TEST_F(TscGate, BrokenToolsFailOpenWithANote) {
  struct Case {
    std::string name;
    std::string script;
    bool executable;
    std::string note;  // the whole note after "⚠ KESTRANE: tsc: "
  };
  const std::string fail = "tsc(tsconfig.json) failed: ";
  const std::vector<Case> cases{
      {"not executable", "#!/bin/sh\nexit 0\n", false, fail + "Permission denied"},
      {"crash", "#!/bin/sh\necho\necho \"TypeError: Cannot read properties of undefined\" >&2\nexit 7\n", true,
       fail + "exit status 7: TypeError: Cannot read properties of undefined"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", true, fail + "killed by signal 9 (SIGKILL)"},
      {"garbage", "#!/bin/sh\nprintf '\\377garbage {{{\\n\\000binary'\nexit 2\n", true,
       fail + "exit status 2: \xEF\xBF\xBDgarbage {{{"},
  };
  for (const auto& c : cases) {
    fake_tool(c.script, c.executable);
    auto r = repo.run(staged());
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_TRUE(has(r.err, "⚠ KESTRANE: tsc: " + c.note + "\n")) << c.name << ": " << r.err;
    EXPECT_GE(health().consecutiveFailures, 1u) << c.name;
  }
}

// 50 MB of noise before the one diagnostic that matters.
TEST_F(TscGate, HugeOutputIsReadToTheEnd) {
  fake_tool(
      "#!/bin/sh\nyes 'Found 1 error. noise noise noise noise noise noise noise' | head -c 50000000\n"
      "echo\necho 'src/ok.ts(1,14): error TS2322: the tail diagnostic'\nexit 2\n");
  auto r = repo.run(staged());
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(visible, "[HIGH] tsc-TS2322 src/ok.ts:1\n  × the tail diagnostic\n")) << visible.substr(0, 2000);
  EXPECT_EQ(health().consecutiveFailures, 0u);
}

}  // namespace
}  // namespace kestrane::test
