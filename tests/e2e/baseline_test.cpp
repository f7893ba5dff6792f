// `kestrane baseline` with --update and --prune on real repositories.
#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";

class BaselineCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write_config("baseline = [\"as-any\"]\n");
    repo.write("src/a.ts", "const a = x as any;\n");
    repo.write("src/b.ts", "const b = x as any;\nconst b2 = y as any;\n");
    repo.write("src/tests/skip.ts", "const s = x as any;\n");  // not entered by the full walk
  }
  // Builds `baseline --config <kCfg>` and appends the extra flags in the order given, so a test
  // can pass `--prune` and `--update` together.
  util::ToolOutput baseline(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"baseline", "--config", kCfg};
    args.insert(args.end(), extra.begin(), extra.end());
    return repo.run(args);
  }
  // Reads the baseline back as raw text, so a later check can require the bytes to be unchanged,
  // as after a refused second write.
  std::string file() { return read_file(repo.path(".kestrane/baseline.json")); }
  TempRepo repo;
};

// Exercises the full cycle on one file. A plain write makes the baseline; a second plain write is
// refused; `--update` absorbs a new violation; `--prune` drops one that was fixed.
TEST_F(BaselineCommand, WriteRefuseUpdatePrune) {
  auto first = baseline();
  EXPECT_EQ(first.exitCode, 0);
  // The three entries are a.ts (1) and b.ts (2). The copy under src/tests is not counted.
  EXPECT_EQ(first.out,
            "kestrane: baseline written — 3 entries → " + repo.path(".kestrane/baseline.json").string() + "\n");
  const std::string snapshot = file();
  // {"version": 2, "generated": "<time>", "entries": {"<16 hex>": {"ruleId": ..., "file": ...}}}
  const std::string head = "{\n  \"version\": 2,\n  \"generated\": \"";
  ASSERT_TRUE(snapshot.starts_with(head)) << snapshot;
  const std::string time = snapshot.substr(head.size(), 24);
  // A 24-character UTC time with milliseconds, shaped YYYY-MM-DDTHH:MM:SS.mmmZ. The check tests a
  // separator at each of positions 4, 10, 19 and 23.
  EXPECT_TRUE(time.size() == 24 && time[4] == '-' && time[10] == 'T' && time[19] == '.' && time[23] == 'Z') << time;
  const std::string rest = snapshot.substr(head.size() + 24);
  const std::string entries = "\",\n  \"entries\": {\n    \"";
  ASSERT_TRUE(rest.starts_with(entries)) << rest;
  // Each entry key is 16 lowercase hex characters, followed by the entry's ruleId and file.
  const std::string hash = rest.substr(entries.size(), 16);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
  const std::string value = "\": {\n      \"ruleId\": \"as-any-cast\",\n      \"file\": \"src/";
  EXPECT_EQ(rest.substr(entries.size() + 16, value.size()), value);
  EXPECT_TRUE(snapshot.ends_with("\"\n    }\n  }\n}\n"));

  auto again = baseline();
  // A second write without a flag exits 2 and leaves the file exactly as it was.
  EXPECT_EQ(again.exitCode, 2);
  EXPECT_EQ(again.err,
            "kestrane: baseline.json exists — use `baseline --update` to re-snapshot (this re-absorbs ALL current "
            "violations) or `baseline --prune` to drop resolved entries\n");
  EXPECT_EQ(file(), snapshot);

  repo.write("src/c.ts", "const c = z as any;\n");
  auto update = baseline({"--prune", "--update"});
  EXPECT_EQ(update.exitCode, 0);
  // c.ts adds one cast, so 3 + 1 = 4 entries. Nothing was fixed, hence −0.
  EXPECT_EQ(update.out,
            "kestrane: baseline updated — 4 entries (+1 newly absorbed, −0 resolved) — absorbed: as-any-cast×1\n"
            "kestrane: ⚠ newly absorbed entries are violations being LEGITIMIZED — review before committing "
            "baseline.json\n");

  // The second line of b.ts no longer casts. Its entry is the only one resolved, so 4 − 1 leaves
  // 3.
  repo.write("src/b.ts", "const b = x as any;\nconst b2: Y = y;\n");
  auto prune = baseline({"--prune"});
  EXPECT_EQ(prune.exitCode, 0);
  EXPECT_EQ(prune.out, "kestrane: baseline pruned — 1 resolved entry removed, 3 kept\n");
}

TEST_F(BaselineCommand, SingularAndPruneRefusals) {
  // With b.ts clean, only a.ts has a violation. The count of 1 checks the singular wording
  // "entry".
  repo.write("src/b.ts", "const b = 1;\n");
  auto pruneMissing = baseline({"--prune"});
  EXPECT_EQ(pruneMissing.exitCode, 2);
  EXPECT_EQ(pruneMissing.err, "kestrane: no valid baseline to prune\n");

  auto update = baseline({"--update"});  // no file yet: a plain write
  EXPECT_EQ(update.out,
            "kestrane: baseline written — 1 entry → " + repo.path(".kestrane/baseline.json").string() + "\n");

  // Here "entries" is an array, not an object. Prune treats the file as invalid, exits 2 and does
  // not rewrite it.
  repo.write(".kestrane/baseline.json", R"({"entries":[]})");
  auto pruneMalformed = baseline({"--prune"});
  EXPECT_EQ(pruneMalformed.exitCode, 2);
  EXPECT_EQ(pruneMalformed.err, "kestrane: no valid baseline to prune\n");
  EXPECT_EQ(file(), R"({"entries":[]})");
}

TEST_F(BaselineCommand, IdenticalLinesShareOneEntry) {
  // The two lines are identical, so they share one entry. Together with a.ts that makes 2 entries,
  // not 3.
  repo.write("src/b.ts", "const b = x as any;\nconst b = x as any;\n");
  auto r = baseline();
  EXPECT_EQ(r.out, "kestrane: baseline written — 2 entries → " + repo.path(".kestrane/baseline.json").string() + "\n");
}

// Prune keeps the counts true: a removed copy lowers its entry's count (so pasting it back
// blocks again), an edited line keeps its place under its new hash, and nothing over the
// count is taken in.
TEST_F(BaselineCommand, PruneKeepsCountsTrue) {
  const std::string g = "const g = globalThis as any;\n";
  // Three identical lines make one entry, recorded with "count": 3.
  repo.write("src/b.ts", g + g + g);
  ASSERT_EQ(baseline({"--update"}).exitCode, 0);
  EXPECT_NE(file().find("\"count\": 3"), std::string::npos) << file();

  // Two copies remain. Prune removes no entry and lowers the count to 2.
  repo.write("src/b.ts", g + g);
  auto pruned = baseline({"--prune"});
  EXPECT_EQ(pruned.out, "kestrane: baseline pruned — 0 resolved entries removed, 2 kept\n");
  EXPECT_NE(file().find("\"count\": 2"), std::string::npos) << file();
  repo.write("src/b.ts", g + g + g);
  repo.stage({"src/b.ts"});
  // A third copy now exceeds the count of 2, so the staged gate blocks with exit 1.
  EXPECT_EQ(repo.run({"--staged", "--config", kCfg}).exitCode, 1);

  // An edited line and a new one in a file the baseline counts once: the count stays one
  // (the first of the two lines takes it), the other is not absorbed.
  repo.write("src/a.ts", "const a = x as any; // edited\nconst extra = 1 as any;\n");
  repo.write("src/b.ts", g + g);
  auto edited = baseline({"--prune"});
  EXPECT_EQ(edited.exitCode, 0) << edited.err;
  repo.stage({"src/a.ts", "src/b.ts"});
  auto staged = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(staged.exitCode, 1);
  EXPECT_NE(strip_ansi(staged.err).find("as-any-cast src/a.ts:2"), std::string::npos) << staged.err;
  EXPECT_EQ(strip_ansi(staged.err).find("as-any-cast src/a.ts:1\n"), std::string::npos) << staged.err;
}

TEST_F(BaselineCommand, UnwritableTargetIsAnErrorAndLosesNothing) {
  // A directory at the baseline's path makes the write fail. The run exits 1, and the directory is
  // left in place.
  std::filesystem::create_directories(repo.path(".kestrane/baseline.json"));  // a directory in the way
  auto r = baseline({"--update"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.starts_with("kestrane: ")) << r.err;
  EXPECT_TRUE(std::filesystem::is_directory(repo.path(".kestrane/baseline.json")));
}

}  // namespace
}  // namespace kestrane::test
