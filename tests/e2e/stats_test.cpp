// `kestrane stats` through the built binary: global and project logs, damaged logs,
// option refusals.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

std::string incident(const std::string& rule, const std::string& model, const std::string& ts,
                     const std::string& severity = "high") {
  return "{\"category\":\"convention\",\"engine\":\"regex\",\"file\":\"src/a.ts\",\"line\":3,\"mode\":\"staged\","
         "\"model\":\"" +
         model + "\",\"project\":\"shop\",\"projectPath\":\"/w/shop\",\"ruleId\":\"" + rule +
         "\",\"sessionId\":null,\"severity\":\"" + severity + "\",\"ts\":\"" + ts + "\"}\n";
}

TEST(StatsCommand, GlobalLogSkipsDamagedLines) {
  TempRepo repo;
  // Blank lines, non-JSON, a JSON array, a numeric ts, and negative or fractional line numbers are
  // all dropped without a word on stderr. Three incidents survive: the two built by incident() and
  // the duplicate-key line, which has no project or author, so both group as "unknown".
  write_file(repo.home() / ".kestrane/stats.jsonl",
             incident("as-any-cast", "opus", "2025-03-01T10:00:00.000Z") + "\n   \n" + "not json\n" + "[1, 2]\n" +
                 "{\"ts\": 5, \"ruleId\": \"bad-ts\"}\n" + "{\"ruleId\": \"neg\", \"line\": -1}\n" +
                 "{\"ruleId\": \"frac\", \"line\": 1.5}\n" +
                 // The last of two equal keys counts; a missing "line" is fine.
                 "{\"ruleId\": \"first\", \"ruleId\": \"no-stubs\", \"model\": \"gpt\", \"ts\": "
                 "\"2025-03-02T00:00:00.000Z\"}\n" +
                 incident("as-any-cast", "gpt", "2025-02-01T00:00:00.000Z", "critical"));
  auto r = repo.dispatch({"stats"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // "last" is the newest ts, 2025-03-02, even though a 2025-02-01 line follows it in the file.
  // Groups list larger counts first, and the trend has one row per day in date order.
  EXPECT_EQ(r.out,
            "3 incident(s) stopped (last 2025-03-02T00:00:00.000Z)\n"
            "3 violation(s) in 3 blocked commit(s); 0 clean commit(s) after a block\n"
            "\n"
            "BY RULE\n"
            "RULE         COUNT  LAST SEEN\n"
            "as-any-cast      2  2025-03-01T10:00:00.000Z\n"
            "no-stubs         1  2025-03-02T00:00:00.000Z\n"
            "\n"
            "BY MODEL\n"
            "MODEL  COUNT  LAST SEEN\n"
            "gpt        2  2025-03-02T00:00:00.000Z\n"
            "opus       1  2025-03-01T10:00:00.000Z\n"
            "\n"
            "BY PROJECT\n"
            "PROJECT  COUNT  LAST SEEN\n"
            "shop         2  2025-03-01T10:00:00.000Z\n"
            "unknown      1  2025-03-02T00:00:00.000Z\n"
            "\n"
            "BY AUTHOR\n"
            "AUTHOR   COUNT  LAST SEEN\n"
            "unknown      3  2025-03-02T00:00:00.000Z\n"
            "\n"
            "TREND (per day)\n"
            "DAY         BLOCKED  VIOLATIONS\n"
            "2025-02-01        1           1\n"
            "2025-03-01        1           1\n"
            "2025-03-02        1           1\n");

  // --since 2025-02-15 drops the 2025-02-01 critical incident and leaves 2. The duplicate-key line
  // has no severity and groups as "unknown". A single --by dimension prints one section, with no
  // commits, trend or undone blocks.
  auto json = repo.dispatch({"stats", "--by", "severity", "--since", "2025-02-15", "--json"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n"
            "  \"total\": 2,\n"
            "  \"by\": \"severity\",\n"
            "  \"lastSeen\": \"2025-03-02T00:00:00.000Z\",\n"
            "  \"firstSeen\": \"2025-03-01T10:00:00.000Z\",\n"
            "  \"groups\": [\n"
            "    {\n"
            "      \"key\": \"high\",\n"
            "      \"count\": 1,\n"
            "      \"lastSeen\": \"2025-03-01T10:00:00.000Z\",\n"
            "      \"firstSeen\": \"2025-03-01T10:00:00.000Z\"\n"
            "    },\n"
            "    {\n"
            "      \"key\": \"unknown\",\n"
            "      \"count\": 1,\n"
            "      \"lastSeen\": \"2025-03-02T00:00:00.000Z\",\n"
            "      \"firstSeen\": \"2025-03-02T00:00:00.000Z\"\n"
            "    }\n"
            "  ]\n"
            "}\n");

  // --since as the last argument has no value, so nothing is filtered.
  auto unfiltered = repo.dispatch({"stats", "--by", "rule", "--since"});
  EXPECT_EQ(unfiltered.exitCode, 0);
  // With --by, the header reads "violation(s) blocked" instead of "incident(s) stopped".
  EXPECT_TRUE(unfiltered.out.starts_with("3 violation(s) blocked")) << unfiltered.out;
}

TEST(StatsCommand, MissingOrUnreadableLogIsEmpty) {
  TempRepo repo;
  // With no log file, every count is zero and both timestamps are null. There are four empty
  // default sections (rule, model, project, author); severity is not among them.
  auto none = repo.dispatch({"stats", "--json"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(
      none.out,
      "{\n  \"total\": 0,\n  \"lastSeen\": null,\n  \"firstSeen\": null,\n  \"violations\": 0,\n"
      "  \"commits\": {\n    \"blocked\": 0,\n    \"cleanAfterBlock\": 0,\n    \"retriesBeforeClean\": 0\n  },\n"
      "  \"trend\": [],\n  \"undone\": [],\n  \"sections\": [\n"
      "    {\n      \"total\": 0,\n      \"by\": \"rule\",\n      \"lastSeen\": null,\n      \"firstSeen\": null,\n"
      "      \"groups\": []\n    },\n"
      "    {\n      \"total\": 0,\n      \"by\": \"model\",\n      \"lastSeen\": null,\n      \"firstSeen\": null,\n"
      "      \"groups\": []\n    },\n"
      "    {\n      \"total\": 0,\n      \"by\": \"project\",\n      \"lastSeen\": null,\n      \"firstSeen\": null,\n"
      "      \"groups\": []\n    },\n"
      "    {\n      \"total\": 0,\n      \"by\": \"author\",\n      \"lastSeen\": null,\n      \"firstSeen\": null,\n"
      "      \"groups\": []\n    }\n  ]\n}\n");
  // A directory where the log file should be reads as an empty log, not an error.
  fs::create_directories(repo.home() / ".kestrane/stats.jsonl");
  auto dir = repo.dispatch({"stats"});
  EXPECT_EQ(dir.exitCode, 0) << dir.err;
  EXPECT_EQ(dir.out, "0 incident(s) stopped\n");
}

TEST(StatsCommand, ConfigSelectsTheProjectLog) {
  TempRepo repo;
  repo.write_config("");
  write_file(repo.home() / ".kestrane/stats.jsonl", incident("global-rule", "opus", "2025-03-01T10:00:00.000Z"));
  repo.write(".kestrane/stats.jsonl", incident("project-rule", "opus", "2025-03-01T10:00:00.000Z"));
  // With --config, the project's .kestrane/stats.jsonl is read instead of the global log in home,
  // so only project-rule appears.
  auto r = repo.dispatch({"stats", "--by", "rule", "--config", ".kestrane/config.toml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 violation(s) blocked (last 2025-03-01T10:00:00.000Z)\n"
            "RULE          COUNT  LAST SEEN\n"
            "project-rule      1  2025-03-01T10:00:00.000Z\n");

  // A config path that does not exist exits 1 and writes nothing to stdout.
  auto missing = repo.dispatch({"stats", "--config", "nowhere.toml"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("kestrane: config not found")) << missing.err;
}

TEST(StatsCommand, RefusesUnknownDimensions) {
  TempRepo repo;
  // There are three refusals: --by with no value, the case-mismatched "Rule", and --by followed by
  // another option, which is taken as its value. All three exit 2 with the same message, unlike a
  // trailing --since, which is ignored.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"stats", "--by"}, {"stats", "--by", "Rule"}, {"stats", "--json", "--by", "--json"}}) {
    auto r = repo.dispatch(args);
    EXPECT_EQ(r.exitCode, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrane: --by must be rule|model|project|author|severity|engine|category\n");
  }
}

}  // namespace
}  // namespace kestrane::test
