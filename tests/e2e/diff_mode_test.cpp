// `--diff <base>`: what a branch adds since it left a base, read from its last commit,
// with the gate's own files as that commit holds them.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "core/util/text.hpp"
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

  // A committed baseline that does not parse fails closed, with the usual warning once
  // the change is accepted; without review it is a change to the gate's files.
  repo.write("src/a.ts", kAnyLine);
  repo.write(".kestrane/baseline.json", "{not json");
  repo.commit_all("broken baseline");
  auto unreviewed = repo.run(diff("main"));
  EXPECT_EQ(unreviewed.exitCode, 1) << unreviewed.err;
  EXPECT_TRUE(contains(unreviewed.err, "  .kestrane/baseline.json — replaced by a file that does not read\n"))
      << unreviewed.err;
  auto broken = repo.run({"--diff", "main", "--config", kCfg, "--accept-gate-changes"});
  EXPECT_EQ(broken.exitCode, 1) << broken.err;
  EXPECT_TRUE(contains(broken.err, "⚠ KESTRANE: baseline.json malformed (")) << broken.err;
}

// CI trusts only the merge base: a branch that brings its own exception, baseline entry
// or weaker configuration with a violation is checked with main's files and fails,
// naming the change for review; with --accept-gate-changes (a reviewed change) the
// branch's files are used.
TEST(DiffMode, ABranchCannotBringItsOwnExceptions) {
  const std::string violation = "export const v = (x: unknown) => (x as any).y;\n";
  struct Case {
    std::string name;
    std::function<void(const TempRepo&)> change;
    std::string listed;
  } cases[] = {
      {"suppression",
       [&](const TempRepo& repo) {
         // The entry a person would write: the hash of the trimmed line.
         const std::string hash = util::sha1_hex(util::trim(violation));
         repo.write(".kestrane/suppressions.json", R"({"version":1,"entries":[{"id":"as-any-cast","file":"src/v.ts",)"
                                                   R"("lineHash":")" +
                                                       hash + R"("}]})");
       },
       ".kestrane/suppressions.json — adds 1 suppression(s)"},
      {"baseline entry",
       [&](const TempRepo& repo) {
         ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
       },
       ".kestrane/baseline.json — adds 1 baseline entry(ies)"},
      {"pack off", [&](const TempRepo& repo) { repo.write_config("baseline = []\n"); },
       ".kestrane/config.toml — changed"},
      {"empty gate lists", [&](const TempRepo& repo) { repo.write_config(kPacks + "[gate]\n"); },
       ".kestrane/config.toml — changed"},
      {"roots moved", [&](const TempRepo& repo) { repo.write_config(kPacks + "roots = [\"lib\"]\n"); },
       ".kestrane/config.toml — changed"},
      {"exts emptied", [&](const TempRepo& repo) { repo.write_config(kPacks + "exts = []\n"); },
       ".kestrane/config.toml — changed"},
      {"config deleted", [&](const TempRepo& repo) { fs::remove(repo.path(kCfg)); }, ".kestrane/config.toml — deleted"},
  };
  for (const auto& c : cases) {
    TempRepo repo;
    main_then_feature(repo);
    repo.write("src/v.ts", violation);
    c.change(repo);
    repo.commit_all(c.name);
    // CI runs with the configuration path its workflow names, whatever the branch did.
    if (!fs::exists(repo.path(kCfg))) repo.write_config(kPacks);
    auto r = repo.run(diff("main"));
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.err;
    const std::string report = strip_ansi(r.err);
    EXPECT_TRUE(contains(report, "KESTRANE: this branch changes the gate's own files — a person must review them:\n  " +
                                     c.listed + "\n"))
        << c.name << "\n"
        << report;
    EXPECT_TRUE(contains(report, "[HIGH] as-any-cast src/v.ts:1\n")) << c.name << "\n" << report;

    auto json = repo.run({"--diff", "main", "--config", kCfg, "--format", "json"});
    EXPECT_EQ(json.exitCode, 1) << c.name;
    EXPECT_TRUE(contains(json.out, "\"gateChanges\": [")) << json.out;
    auto sarif = repo.run({"--diff", "main", "--config", kCfg, "--format", "sarif"});
    EXPECT_TRUE(contains(sarif.out, "\"ruleId\": \"gate-file-change\"")) << sarif.out;

    auto accepted = repo.run({"--diff", "main", "--config", kCfg, "--accept-gate-changes"});
    EXPECT_EQ(accepted.exitCode, c.name == "config deleted" ? 1 : 0) << c.name << "\n" << accepted.err;
    EXPECT_TRUE(contains(accepted.err, "accepted with --accept-gate-changes: ")) << c.name << "\n" << accepted.err;
  }
}

// A baseline that only loses entries (a violation fixed, then a prune) needs no review.
TEST(DiffMode, ABranchThatOnlyPrunesTheBaselinePasses) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", kAnyLine);
  repo.write("src/b.ts", kAnyLine);
  repo.commit_all("main");
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
  repo.commit_all("baseline");
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.write("src/a.ts", "export const fixed = 1;\n");
  repo.commit_all("fix");
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg, "--prune"}).exitCode, 0);
  repo.commit_all("prune");
  auto r = repo.run(diff("main"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "gate's own files")) << r.err;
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
