// The gate run end to end: real git, the built binary, its own HOME.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/util/fs.hpp"
#include "core/util/text.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

// Handed to --config on every run in this file, so each run reads the configuration from this path
// in the repository it runs in.
const std::string kCfg = ".kestrane/config.toml";
// Each of the three packs is relied on below: as-any gives the as-any-cast findings, no-stubs
// flags the placeholder comments, and live-secrets finds the sk_live_ key that must be masked.
const std::string kPacks = "baseline = [\"as-any\", \"no-stubs\", \"live-secrets\"]\n";

// Arguments for a pre-commit style run, which checks only what is in the index.
std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }

// Compares the whole stderr byte for byte, ANSI codes and box drawing included, so any change to
// colours, box width or wording fails here.
TEST(Gate, StagedReportIsExact) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", std::string(11, '\n') + "  const x = foo as any;\n");
  repo.stage({"src/a.ts"});
  auto r = repo.run(staged());
  // Exit status 1 means the commit is blocked. The report goes to stderr and stdout stays empty.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // No baseline.json exists yet, so the no-baseline warning comes before the box. The closing
  // advisory line about suppressions always ends a blocking staged report.
  const std::string expected =
      "⚠ KESTRANE: no baseline — run: kestrane baseline --config <config> to absorb pre-existing violations\n"
      "\n"
      "\x1b[1m\x1b[31m╔═ KESTRANE ═════════════════════════════════════════╗\x1b[0m\n"
      "\x1b[1m\x1b[31m║ VIOLATIONS IN STAGED FILES — COMMIT BLOCKED         ║\x1b[0m\n"
      "\x1b[1m\x1b[31m╚═════════════════════════════════════════════════════╝\x1b[0m\n"
      "\n"
      "\x1b[1m── regex ──\x1b[0m\n"
      "\x1b[1m\x1b[33m[HIGH]\x1b[0m \x1b[1mas-any-cast\x1b[0m \x1b[2msrc/a.ts:12\x1b[0m\n"
      "  \x1b[2m×\x1b[0m const x = foo as any;\n"
      "  \x1b[1m✓\x1b[0m Use a precise type or a discriminated narrowing.\n"
      "\n"
      "\x1b[1m1 violation(s) in 1 file(s). Fix → retry commit.\x1b[0m\n"
      "False positive? NEVER edit suppressions.json yourself — ask the user via AskUserQuestion.\n"
      "\n";
  EXPECT_EQ(r.err, expected);
}

TEST(Gate, FileModeReportAndTier) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/ui/x.tsx", "// placeholder for now\nconst a = b as any;\n");
  auto r = repo.run({"--file", "src/ui/x.tsx", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  std::string visible = strip_ansi(r.err);
  EXPECT_NE(visible.find("║ KESTRANE — VIOLATIONS IN EDITED FILE               ║\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("[CRITICAL] no-stubs-placeholder src/ui/x.tsx:1\n"), std::string::npos);
  EXPECT_NE(visible.find("2 violation(s) in 1 file(s). Fix now while context is hot.\n"), std::string::npos);
  // fast tier: no baseline hint, no incident log.
  EXPECT_EQ(visible.find("no baseline"), std::string::npos);
  EXPECT_FALSE(util::entry_exists(repo.home() / ".kestrane/stats.jsonl"));
  // commit tier brings the baseline in.
  auto commit = repo.run({"--file", "src/ui/x.tsx", "--config", kCfg, "--tier", "commit"});
  EXPECT_NE(commit.err.find("no baseline"), std::string::npos);
}

// The staged blob is what gets scanned, never the file on disk, in both directions.
TEST(Gate, StagedChecksTheIndexNotTheWorkingTree) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", "const x = foo as any;\n");
  repo.stage({"src/a.ts"});
  repo.write("src/a.ts", "const x: Foo = foo;\n");  // fixed only in the working tree
  EXPECT_EQ(repo.run(staged()).exitCode, 1);

  repo.write("src/b.ts", "const y = 1;\n");
  repo.stage({"src/b.ts"});
  // Once src/a.ts is unstaged, only src/b.ts remains staged, with clean content. Its violation
  // exists only on disk, so the run passes with no output at all.
  repo.git({"reset", "-q", "--", "src/a.ts"});
  repo.write("src/b.ts", "const y = bar as any;\n");  // violation only in unstaged changes
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// A repository with no commits and an empty index exits 0 silently, without even the no-baseline
// warning.
TEST(Gate, NothingToCheckPassesSilently) {
  TempRepo repo;  // no commits, nothing staged
  repo.write_config(kPacks);
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

// A run that cannot list what it is asked to check fails and says why: it never passes
// as if nothing were staged.
TEST(Gate, AFailedListingFailsTheRun) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", "export const a = (x: unknown) => (x as any).b;\n");
  repo.stage({"src/a.ts", kCfg});
  // git cannot be started (a hook environment names the repository through GIT_DIR, so
  // nothing is read without git).
  auto no_git = repo.run(staged(), {"PATH=/nonexistent", "GIT_DIR=" + repo.path(".git").string()});
  EXPECT_EQ(no_git.exitCode, 1);
  EXPECT_EQ(no_git.err,
            "kestrane: git diff --cached failed: could not start git (No such file or directory) — "
            "nothing was checked\n");

  // This directory is never initialised as a repository, so listing the index fails even though a
  // config and a violating file exist.
  TempDir outside;  // not a git repository at all
  write_file(outside.path() / ".kestrane/config.toml", kPacks);
  write_file(outside.path() / "src/a.ts", "x as any\n");
  auto out = repo.run_in(outside.path(), staged());
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.err, "kestrane: git diff --cached failed: not a git repository — nothing was checked\n");

  // A range whose listing fails: a tree of the merge base is gone.
  TempRepo range;
  range.write_config(kPacks);
  range.write("src/a.ts", "export const a = 1;\n");
  range.commit_all("base");
  range.git({"branch", "base"});
  range.write("src/a.ts", "export const a = (x: unknown) => (x as any).b;\n");
  range.commit_all("change");
  // rev-parse of base:src gives the id of src's tree at the base commit. trim drops git's trailing
  // newline.
  const std::string tree = std::string(util::trim(range.git({"rev-parse", "base:src"}).out));
  // A freshly written object is stored loose under objects/, named by its first two hex digits and
  // then the rest. Deleting that file breaks the diff against base.
  std::filesystem::remove(range.path(".git/objects/" + tree.substr(0, 2) + "/" + tree.substr(2)));
  auto diff = range.run({"--diff", "base", "--config", kCfg});
  EXPECT_EQ(diff.exitCode, 1) << diff.err;
  // Only the prefix and suffix are pinned, because git's own error text sits between them.
  EXPECT_NE(diff.err.find("kestrane: git diff "), std::string::npos) << diff.err;
  EXPECT_NE(diff.err.find(" — nothing was checked\n"), std::string::npos) << diff.err;
}

// A repository in a format the in-process reader does not know is read by git, or
// refused when git cannot read it either; never read as if every file were new.
TEST(Gate, UnknownRepositoryFormatsGoToGit) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/old.ts", "export const old = (x: unknown) => (x as any).b;\n");
  repo.commit_all("old violation");
  repo.write("src/new.ts", "export const fresh = 1;\n");
  repo.stage({"src/new.ts"});
  // An extension git knows: the listing is git's, and only the new file is checked.
  repo.git({"config", "core.repositoryformatversion", "1"});
  repo.git({"config", "extensions.worktreeConfig", "true"});
  auto known = repo.run(staged());
  EXPECT_EQ(known.exitCode, 0) << known.err;
  // One this git does not know, with the refs moved out of the loose files where the
  // in-process reader would look: git refuses, and so does the run.
  repo.git({"config", "--unset", "extensions.worktreeConfig"});
  // With reftable declared and refs/heads emptied, the loose branch refs are gone. Git refuses the
  // repository and the run must fail too.
  repo.git({"config", "extensions.refStorage", "reftable"});
  std::filesystem::remove_all(repo.path(".git/refs/heads"));
  std::filesystem::create_directories(repo.path(".git/refs/heads"));
  auto unknown = repo.run(staged());
  EXPECT_EQ(unknown.exitCode, 1) << unknown.err;
  EXPECT_NE(unknown.err.find("failed"), std::string::npos) << unknown.err;
  // No as-any-cast in the output shows that the committed src/old.ts was not scanned as if every
  // file were new.
  EXPECT_EQ(unknown.err.find("as-any-cast"), std::string::npos) << unknown.err;
}

TEST(Gate, StagedDeletionAndOddPaths) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/old.ts", "const x = foo as any;\n");
  repo.commit_all();
  // The staged deletion must produce no finding, even though the deleted file held a violation.
  repo.git({"rm", "-q", "src/old.ts"});
  repo.write("src/with space.ts", "const x = foo as any;\n");
  repo.write("src/ünï.ts", "const x = foo as any;\n");
  // Paths with a space and with non-ASCII letters must be reported as they are written, one
  // violation each.
  repo.stage({"src/with space.ts", "src/ünï.ts"});
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1);
  std::string visible = strip_ansi(r.err);
  EXPECT_NE(visible.find("src/with space.ts:1"), std::string::npos);
  EXPECT_NE(visible.find("src/ünï.ts:1"), std::string::npos);
  EXPECT_EQ(visible.find("old.ts"), std::string::npos);
  EXPECT_NE(visible.find("2 violation(s) in 2 file(s)"), std::string::npos);
}

TEST(Gate, FilesThatCannotBeRules) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/empty.ts", "");
  // The explicit length of 10 keeps the embedded NUL and the bytes after it, so the file reads as
  // binary and yields no finding.
  repo.write("src/binary.ts", std::string("nothing\0\xff\xfe", 10));
  repo.write("src/long.ts", std::string(1 << 20, 'a') + " as any\n");
  // This file sits in HOME, outside the repository. It is reached below only through a ../ path.
  write_file(repo.home() / "x.ts", "const x = foo as any;\n");  // outside the repository
  auto r = repo.run({"--file", "src/long.ts", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(strip_ansi(r.err).find("src/long.ts:1"), std::string::npos);
  // Empty, binary, missing and out-of-repository paths must all exit 0 with empty stderr.
  for (const char* f : {"src/empty.ts", "src/binary.ts", "src/missing.ts", "src/../../home/x.ts"}) {
    auto quiet = repo.run({"--file", f, "--config", kCfg});
    EXPECT_EQ(quiet.exitCode, 0) << f << quiet.err;
    EXPECT_EQ(quiet.err, "") << f;
  }
}

TEST(Gate, HundredMegabyteFile) {
  TempRepo repo;
  repo.write_config(kPacks);
  std::string big;
  big.reserve(100u << 20);
  const std::string line = "export const value = compute(input, options); // ordinary line\n";
  while (big.size() + line.size() < (100u << 20)) big += line;
  big += "const x = foo as any;\n";
  repo.write("src/big.ts", big);
  // shrink_to_fit releases the buffer before the binary runs, so the test does not hold a second
  // 100 MiB copy.
  big.clear();
  big.shrink_to_fit();
  auto r = repo.run({"--file", "src/big.ts", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(strip_ansi(r.err).find("[HIGH] as-any-cast src/big.ts:"), std::string::npos);
}

TEST(Gate, SecretsAreMaskedInTheReport) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/k.ts", "const key = \"sk_live_abcdefgh12345678\";\n");
  auto r = repo.run({"--file", "src/k.ts", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find("abcdefgh"), std::string::npos) << r.err;
  // All but the last four characters after the sk_live_ prefix are masked. "abcdefgh12345678" has
  // 16 characters, so 12 asterisks are followed by 5678.
  EXPECT_NE(r.err.find("const key = \"sk_live_************5678\";"), std::string::npos) << r.err;
}

TEST(Gate, SuppressionsAndSeverities) {
  TempRepo repo;
  // Staged runs block only on critical findings and file runs only on high ones. Every other
  // finding becomes advice.
  repo.write_config(kPacks + "[gate]\nstaged = [\"critical\"]\nfile = [\"high\"]\n");
  repo.write("src/a.ts", "const x = foo as any; // 42\n// placeholder for now\n");
  repo.stage({"src/a.ts"});
  auto r = repo.run(staged());  // as-any is high: only the critical stub blocks, as-any is advice
  EXPECT_EQ(r.exitCode, 1);
  const std::string shown = strip_ansi(r.err);
  // The blocking stub finding is printed before the advisory section, which then lists the HIGH
  // finding on one line with its source text.
  EXPECT_LT(shown.find("no-stubs-placeholder"), shown.find("KESTRANE advisory: 1 finding(s)")) << shown;
  EXPECT_NE(shown.find("  [HIGH] as-any-cast src/a.ts:1 const x = foo as any; // 42\n"), std::string::npos) << shown;

  repo.write(".kestrane/suppressions.json",
             R"({"version":1,"entries":[{"id":"as-any-cast","file":"src/a.ts",)"
             R"("lineHash":"d45a912f736c56a2d82f0143d3acc21a57020e0a","note":"approved"}]})");
  // The suppression matches as-any-cast on src/a.ts. Because file = ["high"], the critical stub
  // does not block here either, so the run passes.
  auto file = repo.run({"--file", "src/a.ts", "--config", kCfg});
  EXPECT_EQ(file.exitCode, 0) << file.err;

  // This entry lacks the file field and the top-level version, so the whole file is rejected and
  // read as empty, and as-any blocks again.
  repo.write(".kestrane/suppressions.json", R"({"entries":[{"id":"as-any-cast","lineHash":"x"}]})");
  auto malformed = repo.run({"--file", "src/a.ts", "--config", kCfg});
  EXPECT_EQ(malformed.exitCode, 1);
  EXPECT_TRUE(
      malformed.err.starts_with("⚠ KESTRANE: suppressions.json malformed (missing field `file`) — treating as EMPTY\n"))
      << malformed.err;
}

TEST(Gate, BaselineSubtractionAndRenames) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a.ts", "const x = foo as any;\n");
  repo.commit_all();
  // The snapshot records the committed violation, and committing it makes the baseline part of
  // HEAD.
  auto snap = repo.run({"baseline", "--config", kCfg});
  ASSERT_EQ(snap.exitCode, 0) << snap.err;
  repo.commit_all("baseline");

  // The rename is staged. The baselined finding must follow the content to src/b.ts and not count
  // as new.
  repo.git({"mv", "src/a.ts", "src/b.ts"});
  auto moved = repo.run(staged());
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_EQ(moved.err, "KESTRANE: clean (1 pre-existing baselined violation(s) ignored)\n");

  repo.write("src/b.ts", "const x = foo as any;\nconst y = bar as any;\n");
  repo.stage({"src/b.ts"});
  auto blocked = repo.run(staged());
  EXPECT_EQ(blocked.exitCode, 1);
  std::string visible = strip_ansi(blocked.err);
  EXPECT_NE(visible.find("src/b.ts:2"), std::string::npos);
  EXPECT_EQ(visible.find("src/b.ts:1\n"), std::string::npos);
  EXPECT_NE(visible.find("1 pre-existing (baselined) violation(s) ignored.\n"), std::string::npos);

  // An array where an object is expected makes the baseline malformed. It is read as empty, so
  // both lines of src/b.ts count as new.
  repo.write(".kestrane/baseline.json", R"({"entries":[]})");
  repo.stage({".kestrane/baseline.json"});
  auto malformed = repo.run(staged());
  EXPECT_TRUE(malformed.err.starts_with(
      "⚠ KESTRANE: baseline.json malformed (\"entries\" is not an object) — treating as EMPTY (everything is new)\n"));
  EXPECT_NE(strip_ansi(malformed.err).find("2 violation(s) in 1 file(s)"), std::string::npos);
}

}  // namespace
}  // namespace kestrane::test
