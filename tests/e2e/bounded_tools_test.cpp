// Tools a repository can ship (node_modules/.bin) that hang or flood: each is stopped at
// its limit with its process group, counted as a failed run, and named in one note,
// while the other engines' verdict stands.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void executable(const TempRepo& repo, const std::string& relative, std::string_view script) {
  repo.write(relative, script);
  fs::permissions(repo.path(relative), fs::perms::owner_all);
}

class BoundedTools : public CheckerGate {
 protected:
  BoundedTools() : CheckerGate("tsc") {}

  void SetUp() override {
    repo.write("tsconfig.json", "{}\n");
    // The regex engine's verdict: this line blocks whatever the tools do.
    repo.write("src/a.ts", "const x = foo as any;\n");
    repo.stage({"tsconfig.json", "src/a.ts"});
  }

  // Runs the staged gate; the verdict must be the regex engine's, within `bound`.
  util::ToolOutput gate_within(std::chrono::seconds bound) {
    const auto start = Clock::now();
    auto r = repo.run(staged());
    EXPECT_LT(Clock::now() - start, bound) << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(has(strip_ansi(r.err), "[HIGH] as-any-cast src/a.ts:1")) << r.err;
    return r;
  }
};

TEST_F(BoundedTools, AHangingCheckerIsStoppedAndCounted) {
  repo.write_config("baseline = [\"as-any\"]\ncheckerBudgetSeconds = 1000\n[checkers.tsc]\ntimeoutSeconds = 1\n");
  // The tool leaves a child of its own behind, holding the pipes open.
  fake_tool("#!/bin/sh\nsleep 300 &\nsleep 300\n");
  auto r = gate_within(std::chrono::seconds(60));
  EXPECT_TRUE(has(r.err,
                  "⚠ KESTRANE: tsc: tsc(tsconfig.json) failed: tsc --showConfig: timed out after 1 s; its process "
                  "group was killed\n"))
      << r.err;
  EXPECT_EQ(health().consecutiveFailures, 1u);
}

TEST_F(BoundedTools, ACheckerPrintingHundredsOfMegabytesIsStopped) {
  repo.write_config("baseline = [\"as-any\"]\ncheckerBudgetSeconds = 1000\n[checkers.tsc]\n");
  fake_tool("#!/bin/sh\nyes 'src/a.ts(1,1): error TS1: noise' | head -c 300000000\nexit 2\n");
  auto r = gate_within(std::chrono::seconds(120));
  EXPECT_TRUE(has(r.err,
                  "⚠ KESTRANE: tsc: tsc(tsconfig.json) failed: printed more than 64 MiB; its process group "
                  "was killed\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "TS1")) << "nothing of a stopped run is reported";
  EXPECT_EQ(health().consecutiveFailures, 1u);

  repo.write_config("baseline = [\"as-any\"]\ncheckerBudgetSeconds = 1000\n[checkers.tsc]\noutputLimitMB = 1\n");
  r = gate_within(std::chrono::seconds(120));
  EXPECT_TRUE(has(r.err, "failed: printed more than 1 MiB; its process group was killed\n")) << r.err;
}

TEST_F(BoundedTools, AHangingAstGrepIsStopped) {
  repo.write_config("baseline = [\"as-any\"]\nastGrepTimeoutSeconds = 1\n[ux]\na11y = true\n");
  executable(repo, "node_modules/.bin/ast-grep", "#!/bin/sh\nsleep 300\n");
  repo.write("src/b.tsx", "export const b = 1;\n");
  repo.stage({"src/b.tsx"});
  auto r = gate_within(std::chrono::seconds(60));
  EXPECT_TRUE(has(r.err, "ast-grep failed: timed out after 1 s; its process group was killed")) << r.err;
}

TEST_F(BoundedTools, LimitsThatMakeNoSenseAreRefusedOrLeftAtTheDefault) {
  repo.write_config("baseline = [\"as-any\"]\nastGrepTimeoutSeconds = 0\n");
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(r.err, "expected 1 to 86400 seconds for key `astGrepTimeoutSeconds`")) << r.err;

  repo.write_config(
      "baseline = [\"as-any\"]\ncheckerBudgetSeconds = 1000\n[checkers.tsc]\ntimeoutSeconds = -3\noutputLimitMB = "
      "\"x\"\n");
  fake_tool("#!/bin/sh\nsleep 1\n");
  r = gate_within(std::chrono::seconds(60));
  EXPECT_FALSE(has(r.err, "timed out")) << r.err;
}

}  // namespace
}  // namespace kestrane::test
