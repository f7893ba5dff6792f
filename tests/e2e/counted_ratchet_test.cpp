// The counted ratchet through git itself: the pre-commit hook installed, `git commit` run
// as a person or an agent runs it, with a committed baseline.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";

// The project as it was adopted: the hook installed, `path` holding `text`, the baseline
// written (rewritten as a file from before counts were kept when `old_format`) and all
// of it committed.
void adopt(const TempRepo& repo, const std::string& path, const std::string& text, bool old_format = false) {
  repo.write_config("baseline = [\"as-any\"]\n");
  ASSERT_EQ(repo.run({"install-hooks", "--config", kCfg}).exitCode, 0);
  repo.write(path, text);
  auto written = repo.run({"baseline", "--config", kCfg});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  if (old_format) {
    std::string baseline = read_file(repo.path(".kestrane/baseline.json"));
    const std::string version = "\"version\": 2,\n  ";
    baseline.erase(baseline.find(version), version.size());
    for (auto at = baseline.find(",\n      \"count\""); at != std::string::npos;
         at = baseline.find(",\n      \"count\""))
      baseline.erase(at, baseline.find('\n', at + 2) - at);
    repo.write(".kestrane/baseline.json", baseline);
  }
  repo.git({"add", "-A"});
  ASSERT_TRUE(repo.git({"commit", "-q", "--no-verify", "-m", "adopt"}).ok());
}

std::string head(const TempRepo& repo) { return repo.git({"rev-parse", "HEAD"}).out; }

const std::string kTwoCasts =
    "export function f(data: unknown) {\n  const result = data as any;\n  return result as any;\n}\n";
// Long enough that git still sees a rename after the casts' lines are edited.
const std::string kModule =
    "// The parser's entry.\nimport { read } from './read';\nimport { write } from './write';\n\n" + kTwoCasts +
    "\nexport const version = 1;\nexport const name = 'parser';\n";
const std::string kThreeGlobals =
    std::string("const g = globalThis as any;\n") + "const g = globalThis as any;\n" + "const g = globalThis as any;\n";

// A local variable renamed on two lines that hold baselined casts: nothing new, so the
// commit goes through.
TEST(CountedRatchet, EditedBaselinedLinesPassAGitCommit) {
  TempRepo repo;
  adopt(repo, "src/f.ts", kTwoCasts);
  const std::string before = head(repo);
  repo.write("src/f.ts",
             "export function f(data: unknown) {\n  const value = data as any;\n  return value as any;\n}\n");
  repo.stage({"src/f.ts"});
  auto r = repo.commit_through_hooks();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("KESTRANE: clean (2 pre-existing baselined violation(s) ignored)"), std::string::npos) << r.err;
  EXPECT_NE(head(repo), before);
}

// A fourth copy of a line the baseline holds three times blocks, and the report says how
// many the baseline expected.
TEST(CountedRatchet, APastedDuplicateBlocksAGitCommit) {
  TempRepo repo;
  adopt(repo, "src/g.ts", kThreeGlobals);
  EXPECT_NE(read_file(repo.path(".kestrane/baseline.json")).find("\"count\": 3"), std::string::npos);
  const std::string before = head(repo);
  repo.write("src/g.ts", kThreeGlobals + "const g = globalThis as any;\n");
  repo.stage({"src/g.ts"});
  auto r = repo.commit_through_hooks();
  EXPECT_EQ(r.exitCode, 1);
  const std::string visible = strip_ansi(r.err);
  EXPECT_NE(visible.find("[HIGH] as-any-cast src/g.ts:4\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("1 violation(s) in 1 file(s). Fix → retry commit.\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("3 pre-existing (baselined) violation(s) ignored.\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("as-any-cast in src/g.ts: 4 now, 3 in the baseline — shown: the line(s) it does not hold\n"),
            std::string::npos)
      << visible;
  EXPECT_EQ(head(repo), before);
}

// The cases of a file the baseline knows, each through a real commit.
TEST(CountedRatchet, CommitsAgainstABaselinedFile) {
  struct Case {
    std::string name;
    std::string baselined;  // src/a.ts when the baseline was written
    bool old_format;        // the baseline rewritten without counts or version
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<std::string> moves;  // git mv from, to
    bool passes;
  } cases[] = {
      {"a line moved within the file",
       kTwoCasts,
       false,
       {{"src/a.ts",
         "export function f(data: unknown) {\n  return result as any;\n  const result = data as any;\n}\n"}},
       {},
       true},
      {"one of two identical lines removed, one added further down",
       kThreeGlobals,
       false,
       {{"src/a.ts", "const g = globalThis as any;\nconst g = globalThis as any;\n\n\nconst g = globalThis as any;\n"}},
       {},
       true},
      {"an identical line added to another file",
       kThreeGlobals,
       false,
       {{"src/b.ts", "const g = globalThis as any;\n"}},
       {},
       false},
      {"rename plus edit",
       kModule,
       false,
       {{"src/renamed.ts", kModule.substr(0, kModule.find("export function")) +
                               "export function f(data: unknown) {\n  const value = data as any;\n  return value as "
                               "any;\n}\n" +
                               kModule.substr(kModule.find("\nexport const version"))}},
       {"src/a.ts", "src/renamed.ts"},
       true},
      {"rename plus a new cast",
       kModule,
       false,
       {{"src/renamed.ts", kModule + "const extra = 1 as any;\n"}},
       {"src/a.ts", "src/renamed.ts"},
       false},
      {"an old baseline without counts, a duplicate added",
       kThreeGlobals,
       true,
       {{"src/a.ts", kThreeGlobals + "const g = globalThis as any;\n"}},
       {},
       true},
      {"an old baseline without counts, a new line added",
       kThreeGlobals,
       true,
       {{"src/a.ts", kThreeGlobals + "const h = other as any;\n"}},
       {},
       false},
  };
  for (const auto& c : cases) {
    TempRepo repo;
    adopt(repo, "src/a.ts", c.baselined, c.old_format);
    if (!c.moves.empty()) {
      ASSERT_TRUE(repo.git({"mv", c.moves[0], c.moves[1]}).ok()) << c.name;
    }
    for (const auto& [path, text] : c.writes) {
      repo.write(path, text);
      repo.stage({path});
    }
    auto r = repo.commit_through_hooks();
    EXPECT_EQ(r.exitCode, c.passes ? 0 : 1) << c.name << "\n" << strip_ansi(r.err);
  }
}

// Staging a baseline that counts one more copy of a line is an added entry a person
// must review, like a new line's.
TEST(CountedRatchet, AStagedBaselineThatRaisesACountIsReported) {
  TempRepo repo;
  adopt(repo, "src/g.ts", kThreeGlobals);
  repo.write("src/g.ts", kThreeGlobals + "const g = globalThis as any;\n");
  ASSERT_EQ(repo.run({"baseline", "--update", "--config", kCfg}).exitCode, 0);
  repo.stage({"src/g.ts", ".kestrane/baseline.json"});
  auto r = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "⚠ KESTRANE: this commit adds 0 suppression(s) and 1 baseline entry(ies) — a person must review them\n"
            "KESTRANE: clean (4 pre-existing baselined violation(s) ignored)\n");
}

// A branch checked with --diff counts the same way: an edited baselined line passes, a
// pasted copy of one fails.
TEST(CountedRatchet, ABranchRangeCountsAsACommitDoes) {
  TempRepo repo;
  adopt(repo, "src/g.ts", kThreeGlobals);
  repo.git({"branch", "-M", "main"});
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.write("src/g.ts", kThreeGlobals.substr(0, kThreeGlobals.size() - 1) + " // edited\n");
  repo.git({"commit", "-q", "--no-verify", "-am", "edit"});
  auto edited = repo.run({"--diff", "main", "--config", kCfg});
  EXPECT_EQ(edited.exitCode, 0) << edited.err;
  repo.write("src/g.ts", kThreeGlobals + "const g = globalThis as any;\n");
  repo.git({"commit", "-q", "--no-verify", "-am", "paste"});
  auto pasted = repo.run({"--diff", "main", "--config", kCfg});
  EXPECT_EQ(pasted.exitCode, 1);
  EXPECT_NE(strip_ansi(pasted.err).find("as-any-cast in src/g.ts: 4 now, 3 in the baseline"), std::string::npos)
      << pasted.err;
}

// A person's own --staged at a terminal is a check, not a commit attempt: nothing is
// recorded. The same run without a terminal (an agent's hook) is recorded.
TEST(CountedRatchet, AStagedRunAtATerminalIsNotRecorded) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  repo.write("src/a.ts", "const a = x as any;\n");
  repo.stage({"src/a.ts"});
  util::ProcessOptions options;
  options.cwd = repo.root().string();
  options.environment = repo.environment({"GIT_INDEX_FILE"});
  const std::string line = "'" + kestrane::test::binary_path() + "' --staged --config " + kCfg;
  auto at_terminal = util::run_process({"script", "-qec", line, "/dev/null"}, options);
  ASSERT_TRUE(at_terminal.started) << at_terminal.startError;
  EXPECT_EQ(at_terminal.exitCode, 1) << at_terminal.out;
  EXPECT_FALSE(std::filesystem::exists(repo.home() / ".kestrane/stats.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(repo.path(".kestrane/stats.jsonl")));
  EXPECT_EQ(repo.run({"--staged", "--config", kCfg}).exitCode, 1);
  EXPECT_TRUE(std::filesystem::exists(repo.path(".kestrane/stats.jsonl")));
}

}  // namespace
}  // namespace kestrane::test
