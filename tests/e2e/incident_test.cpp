// Blocked staged runs append incidents to the global and project logs.
#include <gtest/gtest.h>

#include <regex>

#include "core/stats/record.hpp"
#include "core/util/fs.hpp"
#include "core/util/time.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

void stage_three(const TempRepo& repo) {
  repo.write_config("baseline = [\"as-any\", \"no-stubs\"]\n");
  repo.write("src/a.ts", "a as any\nb as any\n");
  repo.write("src/b.ts", "// placeholder for now\n");
  repo.stage({"src/a.ts", "src/b.ts"});
}

TEST(Incidents, BlockedStagedRunWritesBothLogs) {
  TempRepo repo;
  stage_three(repo);
  auto r = repo.run({"--staged", "--config", kCfg}, {"KESTRANE_MODEL=opus-9"});
  ASSERT_EQ(r.exitCode, 1);
  auto global = lines_of(read_file(repo.home() / ".kestrane/stats.jsonl"));
  auto project = lines_of(read_file(repo.path(".kestrane/stats.jsonl")));
  ASSERT_EQ(global.size(), 3u);
  EXPECT_EQ(global, project);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(global[0], m, std::regex(
      R"re(\{"category":"convention","engine":"regex","file":"src/a.ts","line":1,"mode":"staged","model":"opus-9",)re"
      R"re("project":"repo","projectPath":"([^"]+)","ruleId":"as-any-cast","sessionId":null,"severity":"high",)re"
      R"re("ts":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"\})re")))
      << global[0];
  EXPECT_EQ(m[1], repo.root().string());
  const std::string ts = m[2];
  for (const auto& line : global) EXPECT_NE(line.find("\"ts\":\"" + ts + "\""), std::string::npos);

  auto rows = stats::read_rows((repo.home() / ".kestrane/stats.jsonl").string());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].ruleId, "no-stubs-placeholder");
  EXPECT_EQ(rows[2].line, 1u);
}

TEST(Incidents, FileRunsAndCleanRunsRecordNothing) {
  TempRepo repo;
  stage_three(repo);
  repo.run({"--file", "src/a.ts", "--config", kCfg});
  EXPECT_FALSE(util::entry_exists(repo.home() / ".kestrane/stats.jsonl"));
}

TEST(Incidents, UnwritableGlobalLogNeverChangesTheStatus) {
  TempRepo repo;
  stage_three(repo);
  write_file(repo.home() / ".kestrane", "a file where the directory should be");
  auto r = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(util::entry_exists(repo.path(".kestrane/stats.jsonl")));
}

TEST(Incidents, ModelFromTheSessionFile) {
  TempRepo repo;
  const std::string root = repo.root().string();
  const auto session = repo.home() / ".kestrane/sessions" / (stats::session_key(root) + ".json");
  const std::int64_t now = util::now_ms();
  const std::int64_t hour = 3600 * 1000;
  struct Case {
    std::string json;
    std::string model;
    std::optional<std::string> sessionId;
  } cases[] = {
      {R"({"model":"m1","sessionId":"s1","startedAt":")" + util::format_timestamp(now - hour) + "\"}", "m1", "s1"},
      {R"({"model":"m1","sessionId":"s1","startedAt":")" + util::format_timestamp(now - 8 * hour - 1000) + "\"}",
       "unknown", std::nullopt},
      {R"({"model":"m1","startedAt":"2020-01-01"})", "m1", std::nullopt},
      {R"({"model":"","sessionId":"s2"})", "unknown", "s2"},
      {R"({"model":3})", "unknown", std::nullopt},
      {R"({"model":"m1"} trailing)", "unknown", std::nullopt},
      {"  {\"model\":\"m3\"}\n", "m3", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(session, c.json);
    auto info = stats::resolve_model(root, repo.home().string(), util::now_ms());
    EXPECT_EQ(info.model, c.model) << c.json;
    EXPECT_EQ(info.sessionId, c.sessionId) << c.json;
  }
}

TEST(Incidents, ReadRowsSkipsWhatItCannotRead) {
  TempDir dir;
  write_file(dir.path() / "log.jsonl",
             "\n   \nnot json\n[1,2]\n{\"ts\":5}\n{\"line\":-1}\n{\"line\":1.5}\n{\"line\":4294967296}\n"
             "{\"ruleId\":\"a\",\"ruleId\":\"b\",\"line\":7}\n{\"ruleId\":\"c\"}\n");
  auto rows = stats::read_rows((dir.path() / "log.jsonl").string());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ruleId, "b");
  EXPECT_EQ(rows[0].line, 7u);
  EXPECT_FALSE(rows[1].line);
  EXPECT_TRUE(stats::read_rows(dir.path().string()).empty());
}

}  // namespace
}  // namespace kestrane::test
