// `--diff <base>`: what a branch adds since it left a base, read from its last commit,
// with the gate's own files as that commit holds them.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";
const std::string kPacks = "baseline = [\"as-any\"]\n";
const std::string kAnyLine = "const x = foo as any;\n";

std::vector<std::string> diff(const std::string& base) { return {"--diff", base, "--config", kCfg}; }

// A repository whose main branch holds a clean file and the configuration, with
// branch `feature` checked out.
void main_then_feature(const TempRepo& repo) {
  repo.write_config(kPacks);
  repo.write("src/ok.ts", "export const ok = 1;\n");
  repo.commit_all("main");
  repo.git({"checkout", "-q", "-b", "feature"});
}

// Main holds `file` with a violation and a committed baseline that knows it; branch
// `feature` is checked out.
void baselined_on_main(const TempRepo& repo, const std::string& file) {
  repo.write_config(kPacks);
  repo.write(file, kAnyLine);
  repo.commit_all("main");
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
  repo.commit_all("baseline");
  repo.git({"checkout", "-q", "-b", "feature"});
}

TEST(DiffMode, ABranchThatAddsAViolationFailsAndOneBaselinedOnMainPasses) {
  TempRepo repo;
  main_then_feature(repo);
  // Spread over several commits, beside a binary file and an awkward name.
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.commit_all("one");
  repo.write("src/a.ts", "export const a = 1;\n" + kAnyLine);
  repo.write("src/blob.ts", std::string("\0\x01\xff\n", 4) + kAnyLine);
  repo.write("src/sp ace/ü.ts", kAnyLine);
  repo.commit_all("two");
  repo.git({"rm", "-q", "src/ok.ts"});
  repo.commit_all("three");

  auto r = repo.run(diff("main"));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string report = strip_ansi(r.err);
  EXPECT_TRUE(contains(report, "║ VIOLATIONS IN STAGED FILES — COMMIT BLOCKED")) << report;
  for (const std::string located : {"src/a.ts:2\n", "src/blob.ts:2\n", "src/sp ace/ü.ts:1\n"})
    EXPECT_TRUE(contains(report, "[HIGH] as-any-cast " + located)) << located << "\n" << report;
  EXPECT_TRUE(contains(report, "3 violation(s) in 3 file(s). Fix → retry commit.")) << report;
  EXPECT_EQ(r.out, "");
  // CI is not an agent's commit: nothing is recorded.
  EXPECT_FALSE(util::entry_exists(repo.path(".kestrane/stats.jsonl")));
  EXPECT_FALSE(util::entry_exists(repo.home() / ".kestrane" / "stats.jsonl"));

  // The same violation already on main, baselined there: the branch touches the file
  // and still passes.
  TempRepo baselined;
  baselined_on_main(baselined, "src/a.ts");
  baselined.write("src/a.ts", "export const b = 2;\n" + kAnyLine);
  baselined.commit_all("edit");
  auto clean = baselined.run(diff("main"));
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(clean.err, "KESTRANE: clean (1 pre-existing baselined violation(s) ignored)\n");
}

TEST(DiffMode, RenamesOnTheBranchAreFollowed) {
  TempRepo repo;
  baselined_on_main(repo, "src/old.ts");
  repo.git({"mv", "src/old.ts", "src/new.ts"});
  repo.commit_all("rename");
  repo.write("src/new.ts", kAnyLine + "export const more = 1;\n");
  repo.commit_all("edit");
  auto r = repo.run(diff("main"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "KESTRANE: clean (1 pre-existing baselined violation(s) ignored)\n");
}

TEST(DiffMode, TheBranchIsReadFromItsLastCommitNotTheWorkingTree) {
  TempRepo repo;
  main_then_feature(repo);
  repo.write(".kestrane/suppressions.json", "{\"version\":1,\"entries\":[]}\n");
  repo.write("src/a.ts", kAnyLine);
  repo.commit_all("violation");
  // Fixed only on disk, excused only on disk: the branch still carries it.
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write(".kestrane/suppressions.json",
             R"({"version":1,"entries":[{"id":"as-any-cast","file":"src/a.ts","lineHash":"x"}]})");
  repo.write("src/b.ts", kAnyLine);  // untracked: not part of the branch
  auto r = repo.run(diff("main"));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(strip_ansi(r.err), "[HIGH] as-any-cast src/a.ts:1\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "src/b.ts")) << r.err;

  // A committed baseline that does not parse fails closed, with the usual warning.
  repo.write("src/a.ts", kAnyLine);
  repo.write(".kestrane/baseline.json", "{not json");
  repo.commit_all("broken baseline");
  auto broken = repo.run(diff("main"));
  EXPECT_EQ(broken.exitCode, 1) << broken.err;
  EXPECT_TRUE(broken.err.starts_with("⚠ KESTRANE: baseline.json malformed (")) << broken.err;
}

TEST(DiffMode, BadBasesAreUsageErrorsAndAnEmptyRangePasses) {
  TempRepo repo;
  main_then_feature(repo);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {diff("nope"), "kestrane: --diff: 'nope' is not a commit, branch or tag of this repository\n"},
      {diff("--output=/tmp/x"),
       "kestrane: --diff: '--output=/tmp/x' is not a commit, branch or tag of this repository\n"},
      {{"--config", kCfg, "--diff"}, "kestrane: --diff needs a base: a commit, branch or tag\n"},
  };
  for (const auto& c : cases) {
    auto r = repo.dispatch(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Nothing on the branch yet.
  auto empty = repo.run(diff("main"));
  EXPECT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_EQ(empty.err, "");
}

TEST(DiffMode, AShallowCloneWithoutTheMergeBaseSaysToFetchMore) {
  TempRepo origin;
  main_then_feature(origin);
  origin.write("src/a.ts", kAnyLine);
  origin.commit_all("feature");
  origin.git({"checkout", "-q", "main"});
  origin.write("src/m.ts", "export const m = 1;\n");
  origin.commit_all("main moves on");

  TempRepo clone;
  const std::string url = "file://" + origin.root().string();
  auto fetched = clone.git(
      {"fetch", "-q", "--depth", "1", url, "feature:refs/remotes/origin/feature", "main:refs/remotes/origin/main"});
  ASSERT_TRUE(fetched.ok()) << fetched.err;
  clone.git({"checkout", "-q", "-b", "feature", "origin/feature"});
  auto r = clone.run(diff("origin/main"));
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "no common commit in this shallow clone")) << r.err;
  EXPECT_TRUE(contains(r.err, "git fetch --unshallow")) << r.err;
}

}  // namespace
}  // namespace kestrane::test
