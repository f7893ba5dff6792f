// What a staged run reads is what the commit holds: every file name git allows, the
// gate's own files as staged, and baseline entries followed across renames.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/ledger/line_hash.hpp"
#include "core/util/fs.hpp"
#include "core/util/process.hpp"
#include "core/util/text.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/index_surgery.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";
const std::string kPacks = "baseline = [\"as-any\"]\n";
const std::string kAnyLine = "const x = foo as any;\n";

std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }

// The suppression of kAnyLine in `file`.
std::string suppression_of(const std::string& file) {
  return R"({"version":1,"entries":[{"id":"as-any-cast","file":")" + file + R"(","lineHash":")" +
         ledger::suppression_hash(kAnyLine) + "\"}]}\n";
}

TEST(CommittedGate, EveryFileNameIsGatedAndReportedExactly) {
  const std::vector<std::string> names{
      "src/café.ts",     "src/q\"uote.ts", "src/tab\there.ts", "src/new\nline.ts", "src/-dash.ts",
      "src/sp ace/x.ts", "src/ü/ß.ts",     "src/back\\sl.ts",  "src/tail .ts",     "src/日本.tsx",
      "src/cr\r.ts",     "src/\x01ctl.ts", "src/\xff.ts",      "src/*.ts",         "src/:(glob)x.ts",
  };
  for (const auto& name : names) {
    TempRepo repo;
    repo.write_config(kPacks + "exts = [\".ts\", \".tsx\"]\n");
    repo.write("src/plain.ts", "export const ok = 1;\n");
    repo.commit_all();
    repo.write(name, kAnyLine);
    repo.stage({name});
    auto r = repo.run(staged());
    EXPECT_EQ(r.exitCode, 1) << name << "\n" << r.err;
    // The text report shows a name's control characters escaped, on one line.
    EXPECT_TRUE(contains(strip_ansi(r.err), "[HIGH] as-any-cast " + util::visible_text(name) + ":1\n")) << name << "\n"
                                                                                                        << r.err;
  }
}

TEST(CommittedGate, RenamesOfAwkwardNamesFollowTheBaseline) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/old\tname.ts", kAnyLine);
  repo.write("src/two\nlines.ts", kAnyLine);
  repo.commit_all();
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
  repo.commit_all("baseline");
  repo.git({"mv", "src/old\tname.ts", "src/new name.ts"});
  repo.git({"mv", "src/two\nlines.ts", "src/ünï.ts"});
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "KESTRANE: clean (2 pre-existing baselined violation(s) ignored)\n");
}

TEST(CommittedGate, GateFilesAreReadAsStaged) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write(".kestrane/suppressions.json", "{\"version\":1,\"entries\":[]}\n");
  repo.write("src/ok.ts", "export const ok = 1;\n");
  repo.commit_all();
  repo.write("src/a.ts", kAnyLine);
  repo.stage({"src/a.ts"});

  // An exception written but not staged does not count, and the run says why.
  repo.write(".kestrane/suppressions.json", suppression_of("src/a.ts"));
  auto unstaged = repo.run(staged());
  EXPECT_EQ(unstaged.exitCode, 1);
  EXPECT_TRUE(unstaged.err.starts_with(
      "⚠ KESTRANE: .kestrane/suppressions.json differs from its staged copy — the commit is checked with the staged "
      "one; run: git add .kestrane/suppressions.json to make your changes count\n"))
      << unstaged.err;

  // Staged, it is part of the commit: it counts, and the added exception is announced.
  repo.stage({".kestrane/suppressions.json"});
  auto counted = repo.run(staged());
  EXPECT_EQ(counted.exitCode, 0) << counted.err;
  EXPECT_EQ(counted.err,
            "⚠ KESTRANE: this commit adds 1 suppression(s) and 0 baseline entry(ies) — a person must review them\n");

  // Once committed, it is no longer new.
  repo.git({"commit", "-q", "--no-verify", "-m", "approved"});
  repo.write("src/b.ts", "export const b = 2;\n");
  repo.stage({"src/b.ts"});
  auto later = repo.run(staged());
  EXPECT_EQ(later.exitCode, 0);
  EXPECT_EQ(later.err, "");

  // Deleting the file in the index takes the exception out of the commit.
  repo.git({"rm", "-q", "--cached", ".kestrane/suppressions.json"});
  repo.write("src/a.ts", kAnyLine + "// touched\n");
  repo.stage({"src/a.ts"});
  auto removed = repo.run(staged());
  EXPECT_EQ(removed.exitCode, 1) << removed.err;
  EXPECT_TRUE(contains(removed.err, ".kestrane/suppressions.json is deleted in the index")) << removed.err;
}

TEST(CommittedGate, UntrackedGateFilesAreReadFromTheWorkingTree) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", kAnyLine);
  repo.stage({"src/a.ts"});  // neither configuration nor suppressions are tracked
  repo.write(".kestrane/suppressions.json", suppression_of("src/a.ts"));
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Settings that change what git's listings show cannot hide a staged file, for a commit
// or for a branch range: the listings run in the configuration's directory.
TEST(CommittedGate, GitSettingsDoNotNarrowTheListings) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.commit_all();
  repo.git({"branch", "base"});
  repo.git({"config", "diff.relative", "true"});
  repo.write("src/a.ts", kAnyLine);
  repo.stage({"src/a.ts"});
  auto staged_run = repo.run(staged());
  EXPECT_EQ(staged_run.exitCode, 1) << staged_run.err;
  EXPECT_TRUE(contains(staged_run.err, "src/a.ts:")) << staged_run.err;
  repo.git({"commit", "-q", "--no-verify", "-m", "any"});
  auto range = repo.run({"--diff", "base", "--config", ".kestrane/config.toml"});
  EXPECT_EQ(range.exitCode, 1) << range.err;
  EXPECT_TRUE(contains(range.err, "src/a.ts:")) << range.err;
}

// A hand-made index whose cache tree names a tree the entries do not make: git commits
// that tree, and `git diff --cached` lists none of it. The run refuses the commit until
// the cache tree is rebuilt from the entries, which the message says how to do.
TEST(CommittedGate, ACacheTreeThatHidesContentIsRefused) {
  // An ordinary index, read in-process; a split one, checked through git.
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split index" : "ordinary index");
    TempRepo repo;
    repo.write_config(kPacks);
    repo.write("src/a.ts", "export const a = 1;\n");
    repo.write("README.md", "readme\n");
    repo.commit_all();
    if (split) repo.git({"update-index", "--split-index"});
    const std::string hidden = tree_holding(repo, "a.ts", kAnyLine);
    repo.git({"write-tree"});
    repoint_cached_tree(repo, repo.git({"rev-parse", "HEAD:src"}).out.substr(0, 40), hidden);
    repo.write("README.md", "readme, edited\n");
    repo.stage({"README.md"});
    ASSERT_EQ(repo.git({"diff", "--cached", "--name-only"}).out, "README.md\n");

    auto refused = repo.run(staged());
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_TRUE(contains(refused.err, "kestrane: the index's cache tree disagrees with its staged entries"))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "git ls-files -s -z | git update-index -z --index-info")) << refused.err;

    // The remedy the message gives: the same entries, the records rebuilt from them.
    ASSERT_TRUE(rebuild_cache_tree(repo));
    auto passed = repo.run(staged());
    EXPECT_EQ(passed.exitCode, 0) << passed.err;
    repo.git({"commit", "-q", "--no-verify", "-m", "readme"});
    EXPECT_EQ(repo.git({"show", "HEAD:src/a.ts"}).out, "export const a = 1;\n");
  }

  // A linked work tree, whose index git keeps under the main repository's .git.
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write("README.md", "readme\n");
  repo.commit_all();
  repo.git({"worktree", "add", "-q", "linked"});
  const fs::path linked = repo.path("linked");
  util::ProcessOptions in_linked;
  in_linked.cwd = linked.string();
  ASSERT_TRUE(util::run_process({"git", "write-tree"}, in_linked).ok());
  repoint_cached_tree(repo, repo.git({"rev-parse", "HEAD:src"}).out.substr(0, 40), tree_holding(repo, "a.ts", kAnyLine),
                      ".git/worktrees/linked/index");
  write_file(linked / "README.md", "readme, edited\n");
  ASSERT_TRUE(util::run_process({"git", "add", "README.md"}, in_linked).ok());
  auto refused = repo.run_in(linked, staged());
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_TRUE(contains(refused.err, "the index's cache tree disagrees")) << refused.err;
}

TEST(CommittedGate, StagedConfigurationGovernsTheCommit) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/ok.ts", "export const ok = 1;\n");
  repo.commit_all();
  repo.write("src/a.ts", kAnyLine);
  repo.stage({"src/a.ts"});

  // Switching the pack off only on disk changes nothing.
  repo.write_config("baseline = []\n");
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(r.err, ".kestrane/config.toml differs from its staged copy")) << r.err;

  // A broken staged configuration is a configuration error, not a pass.
  repo.write_config("baseline = [\n");
  repo.stage({kCfg});
  repo.write_config(kPacks);
  auto broken = repo.run(staged());
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_TRUE(contains(broken.err, "kestrane: parse config")) << broken.err;

  // Deleted in the index: said, and the working tree's copy is used.
  repo.git({"rm", "-q", "-f", "--cached", kCfg});
  auto deleted = repo.run(staged());
  EXPECT_EQ(deleted.exitCode, 1);
  EXPECT_TRUE(deleted.err.starts_with(
      "⚠ KESTRANE: .kestrane/config.toml is deleted in the index — using the working tree's copy\n"))
      << deleted.err;
}

TEST(CommittedGate, StagedBaselineCountsAndFailsClosed) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/ok.ts", "export const ok = 1;\n");
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);  // tracked, with no entries
  repo.commit_all();
  repo.write("src/a.ts", kAnyLine);
  repo.commit_all("violation");
  ASSERT_EQ(repo.run({"baseline", "--update", "--config", kCfg}).exitCode, 0);
  repo.write("src/a.ts", kAnyLine + "// edited\n");
  repo.stage({"src/a.ts"});

  // A baseline update that is not staged does not let the commit through.
  auto unstaged = repo.run(staged());
  EXPECT_EQ(unstaged.exitCode, 1);
  EXPECT_TRUE(unstaged.err.starts_with("⚠ KESTRANE: .kestrane/baseline.json differs from its staged copy"))
      << unstaged.err;

  repo.stage({".kestrane/baseline.json"});
  auto counted = repo.run(staged());
  EXPECT_EQ(counted.exitCode, 0) << counted.err;
  EXPECT_EQ(counted.err,
            "⚠ KESTRANE: this commit adds 0 suppression(s) and 1 baseline entry(ies) — a person must review them\n"
            "KESTRANE: clean (1 pre-existing baselined violation(s) ignored)\n");

  repo.write(".kestrane/baseline.json", "{\"entries\": [");
  repo.stage({".kestrane/baseline.json"});
  auto malformed = repo.run(staged());
  EXPECT_EQ(malformed.exitCode, 1);
  EXPECT_TRUE(contains(malformed.err, "baseline.json malformed (")) << malformed.err;
}

class RenamedSinceBaseline : public ::testing::Test {
 protected:
  TempRepo repo;
  void SetUp() override {
    repo.write_config(kPacks);
    repo.write("src/a.ts", "export function f() {\n  " + kAnyLine + "  return 1;\n}\n");
    repo.commit_all();
    ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
    repo.commit_all("baseline");
  }
  void edit(const std::string& path, const std::string& extra) {
    repo.write(path, test::read_file(repo.path(path)) + extra);
    repo.stage({path});
  }
};

TEST_F(RenamedSinceBaseline, LaterCommitsOfTheRenamedFilePass) {
  repo.git({"mv", "src/a.ts", "src/b.ts"});
  repo.git({"commit", "-q", "--no-verify", "-m", "rename"});
  edit("src/b.ts", "export const more = 2;\n");
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "KESTRANE: clean (1 pre-existing baselined violation(s) ignored)\n");

  // A chain of renames resolves to the path the baseline knows.
  repo.git({"commit", "-q", "--no-verify", "-m", "edit"});
  repo.git({"mv", "src/b.ts", "src/c.ts"});
  repo.git({"commit", "-q", "--no-verify", "-m", "rename again"});
  edit("src/c.ts", "export const again = 3;\n");
  auto chained = repo.run(staged());
  EXPECT_EQ(chained.exitCode, 0) << chained.err;

  // A new violation in the renamed file still blocks, alone.
  edit("src/c.ts", "const y = bar as any;\n");
  auto fresh = repo.run(staged());
  EXPECT_EQ(fresh.exitCode, 1);
  std::string visible = strip_ansi(fresh.err);
  EXPECT_TRUE(contains(visible, "1 violation(s) in 1 file(s)")) << visible;
  EXPECT_TRUE(contains(visible, "const y = bar as any;")) << visible;
}

TEST_F(RenamedSinceBaseline, PruneMovesTheEntryToTheCurrentPath) {
  repo.git({"mv", "src/a.ts", "src/b.ts"});
  repo.git({"commit", "-q", "--no-verify", "-m", "rename"});
  auto pruned = repo.run({"baseline", "--prune", "--config", kCfg});
  EXPECT_EQ(pruned.exitCode, 0) << pruned.err;
  EXPECT_EQ(pruned.out, "kestrane: baseline pruned — 0 resolved entries removed, 1 kept\n");
  std::string text = test::read_file(repo.path(".kestrane/baseline.json"));
  EXPECT_TRUE(contains(text, "\"file\": \"src/b.ts\"")) << text;
  EXPECT_FALSE(contains(text, "src/a.ts")) << text;
}

TEST(CommittedGate, RepositoryWhoseNameEndsInASpace) {
  TempDir dir;
  const fs::path root = dir.path() / "work ";
  fs::create_directories(root);
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    util::ProcessOptions options;
    options.cwd = root.string();
    return util::run_process(args, options);
  };
  git({"init", "-q"});
  write_file(root / kCfg, kPacks);
  write_file(root / "src/a.ts", kAnyLine);
  git({"add", "src/a.ts"});
  util::ProcessOptions options;
  options.cwd = root.string();
  options.environment = util::environment_with({"HOME=" + dir.path().string()});
  auto r = util::run_process({kestrane::test::binary_path(), "--staged", "--config", kCfg}, options);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(contains(strip_ansi(r.err), "as-any-cast src/a.ts:1")) << r.err;
}

TEST(CommittedGate, FileModeNeverReadsThroughALinkOutOfTheRepository) {
  TempRepo repo;
  repo.write_config(kPacks);
  write_file(repo.home() / "outside/secret.ts", kAnyLine);
  fs::create_directories(repo.path("src"));
  fs::create_symlink(repo.home() / "outside/secret.ts", repo.path("src/leak.ts"));
  fs::create_directory_symlink(repo.home() / "outside", repo.path("src/dir"));
  repo.write("src/real.ts", kAnyLine);
  fs::create_symlink("real.ts", repo.path("src/inside.ts"));  // a link that stays inside is checked
  for (const char* path : {"src/leak.ts", "src/dir/secret.ts"}) {
    auto r = repo.run({"--file", path, "--config", kCfg});
    EXPECT_EQ(r.exitCode, 0) << path;
    EXPECT_EQ(r.err, "") << path;
  }
  EXPECT_EQ(repo.run({"--file", "src/inside.ts", "--config", kCfg}).exitCode, 1);
}

}  // namespace
}  // namespace kestrane::test
