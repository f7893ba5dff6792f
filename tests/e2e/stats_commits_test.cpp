// What the incident log says about commits, through git itself: blocked attempts, the
// clean commit that ends them, and blocks the project later took back.
#include <gtest/gtest.h>

#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";

util::Json stats_json(const TempRepo& repo) {
  auto r = repo.run({"stats", "--json", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto doc = util::parse_json(r.out);
  EXPECT_TRUE(doc) << r.out;
  return doc ? *doc : util::Json::object();
}

// Two blocked attempts (one with two violations), then a clean commit: two incidents,
// three violations, one clean commit after two blocked attempts, all on today's date.
TEST(StatsCommits, BlockedAttemptsAndTheCleanCommitThatEndsThem) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  ASSERT_EQ(repo.run({"install-hooks", "--config", kCfg}).exitCode, 0);
  repo.write("src/a.ts", "const a = x as any;\nconst b = y as any;\n");
  repo.stage({"src/a.ts"});
  EXPECT_EQ(repo.commit_through_hooks().exitCode, 1);
  repo.write("src/a.ts", "const a = x as any;\nconst b: Y = y;\n");
  repo.stage({"src/a.ts"});
  EXPECT_EQ(repo.commit_through_hooks().exitCode, 1);
  repo.write("src/a.ts", "const a: X = x;\nconst b: Y = y;\n");
  repo.stage({"src/a.ts"});
  auto clean = repo.commit_through_hooks();
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  // A later clean commit without a block before it adds nothing.
  repo.write("src/b.ts", "export const b = 1;\n");
  repo.stage({"src/b.ts"});
  EXPECT_EQ(repo.commit_through_hooks().exitCode, 0);

  const util::Json doc = stats_json(repo);
  EXPECT_EQ(doc["total"], 2);
  EXPECT_EQ(doc["violations"], 3);
  EXPECT_EQ(doc["commits"], util::Json::parse(R"({"blocked":2,"cleanAfterBlock":1,"retriesBeforeClean":2})"));
  ASSERT_EQ(doc["trend"].size(), 1u);
  EXPECT_EQ(doc["trend"][0]["blockedCommits"], 2);
  EXPECT_EQ(doc["trend"][0]["violations"], 3);
  EXPECT_EQ(doc["trend"][0]["day"].get<std::string>().size(), 10u);
  // Violations per author: git's user.email at the time.
  EXPECT_EQ(doc["sections"][3]["by"], "author");
  EXPECT_EQ(doc["sections"][3]["groups"][0]["key"], "test@example.com");
  EXPECT_EQ(doc["sections"][3]["groups"][0]["count"], 3);
}

// A block later absorbed by `baseline --update` counts as undone for its rule.
TEST(StatsCommits, BlocksTheBaselineLaterAbsorbedAreUndone) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\", \"no-stubs\"]\n");
  ASSERT_EQ(repo.run({"install-hooks", "--config", kCfg}).exitCode, 0);
  repo.write("src/a.ts", "const a = x as any;\n// placeholder for now\n");
  repo.stage({"src/a.ts"});
  EXPECT_EQ(repo.commit_through_hooks().exitCode, 1);
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
  const util::Json doc = stats_json(repo);
  ASSERT_EQ(doc["undone"].size(), 2u) << doc.dump();
  for (const auto& rule : doc["undone"]) {
    EXPECT_EQ(rule["blocked"], 1) << rule.dump();
    EXPECT_EQ(rule["absorbedLater"], 1) << rule.dump();
    EXPECT_EQ(rule["falseBlockRate"], 1.0) << rule.dump();
  }
  auto text = repo.run({"stats", "--config", kCfg});
  EXPECT_NE(text.out.find("UNDONE LATER (absorbed by the baseline or suppressed since the block)\n"
                          "as-any-cast: 1 of 1 (1 absorbed, 0 suppressed)\n"),
            std::string::npos)
      << text.out;
}

// Lines written before attempts were recorded read as they did: each run's lines (one
// "ts", one project) are one incident.
TEST(StatsCommits, OlderLinesStillRead) {
  TempRepo repo;
  repo.write_config("");
  const std::string old_line =
      R"({"category":"convention","engine":"regex","file":"src/a.ts","line":1,"mode":"staged","model":"opus",)"
      R"("project":"shop","projectPath":"/w/shop","ruleId":"as-any-cast","sessionId":null,"severity":"high",)";
  repo.write(".kestrane/stats.jsonl", old_line + R"("ts":"2025-03-01T10:00:00.000Z"})" + "\n" + old_line +
                                          R"("ts":"2025-03-01T10:00:00.000Z"})" + "\n" + old_line +
                                          R"("ts":"2025-03-08T10:00:00.000Z"})" + "\n" +
                                          R"({"attempt":7,"author":["x"],"ruleId":"odd","ts":"2025-03-09"})" + "\n");
  const util::Json doc = stats_json(repo);
  EXPECT_EQ(doc["total"], 3);
  EXPECT_EQ(doc["violations"], 4);
  EXPECT_EQ(doc["trend"].size(), 3u);
}

}  // namespace
}  // namespace kestrane::test
