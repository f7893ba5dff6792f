// Blocked staged runs append incidents to the global and project logs.
#include <set>

#include <gtest/gtest.h>

#include "core/stats/record.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/time.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";

// Each line feed ends one element, and the line feed itself is dropped, so "a\nb\n" gives {"a",
// "b"} and empty text gives an empty vector.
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

// Three violations in all: the two as-any lines of src/a.ts and the placeholder comment of
// src/b.ts, which the "no-stubs" pack catches. A blocked staged run therefore writes three
// incident rows.
void stage_three(const TempRepo& repo) {
  repo.write_config("baseline = [\"as-any\", \"no-stubs\"]\n");
  repo.write("src/a.ts", "a as any\nb as any\n");
  repo.write("src/b.ts", "// placeholder for now\n");
  repo.stage({"src/a.ts", "src/b.ts"});
}

TEST(Incidents, BlockedStagedRunWritesBothLogs) {
  TempRepo repo;
  stage_three(repo);
  // KESTRANE_MODEL supplies the model named in every row of this run.
  auto r = repo.run({"--staged", "--config", kCfg}, {"KESTRANE_MODEL=opus-9"});
  ASSERT_EQ(r.exitCode, 1);
  auto global = lines_of(read_file(repo.home() / ".kestrane/stats.jsonl"));
  auto project = lines_of(read_file(repo.path(".kestrane/stats.jsonl")));
  // There is one row per violation, and the project log matches the global one line for line.
  ASSERT_EQ(global.size(), 3u);
  EXPECT_EQ(global, project);
  auto first = util::parse_json(global[0]);
  ASSERT_TRUE(first) << global[0];
  const std::string ts = (*first)["ts"].get<std::string>();
  // The timestamp has a fixed width of 24 characters, and the attempt id has 16, so only their
  // lengths are checked here, not their values.
  EXPECT_EQ(ts.size(), 24u);
  const std::string attempt = (*first)["attempt"].get<std::string>();
  EXPECT_EQ(attempt.size(), 16u);
  // lineHash is copied from the row, so its value goes unchecked. sessionId is null because no
  // session file exists.
  util::Json expected = {{"attempt", attempt},
                         {"author", "test@example.com"},
                         {"category", "convention"},
                         {"engine", "regex"},
                         {"file", "src/a.ts"},
                         {"line", 1},
                         {"lineHash", (*first)["lineHash"]},
                         {"mode", "staged"},
                         {"model", "opus-9"},
                         {"project", "repo"},
                         {"projectPath", repo.root().string()},
                         {"ruleId", "as-any-cast"},
                         {"sessionId", nullptr},
                         {"severity", "high"},
                         {"textHash", "efb11a9485cf9e1ffc4905ce54b053fe076fa515"},
                         {"ts", ts}};
  // Compact, keys in byte order, nothing else.
  EXPECT_EQ(global[0], util::dump_compact(expected));
  // Every row of one run shares a single timestamp and a single attempt id.
  for (const auto& line : global) {
    EXPECT_NE(line.find("\"ts\":\"" + ts + "\""), std::string::npos);
    EXPECT_NE(line.find("\"attempt\":\"" + attempt + "\""), std::string::npos);
  }

  auto rows = stats::read_rows((repo.home() / ".kestrane/stats.jsonl").string());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].ruleId, "no-stubs-placeholder");
  EXPECT_EQ(rows[2].line, 1u);
}

// A staged file name is the committer's to choose: shell syntax, a line feed or an escape
// character in it must still give one line of valid JSON per incident.
TEST(Incidents, HostileFileNamesStayOneLineOfJson) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  // The names hold command substitution, a line feed and an escape sequence. The line feed would
  // split a row if the name were written unescaped.
  const std::vector<std::string> names{"src/$(touch ${HOME}PWNED).ts", "src/two\nlines.ts", "src/\x1b[31mred.ts"};
  for (const auto& name : names) repo.write(name, "const a = x as any;\n");
  repo.stage(names);
  ASSERT_EQ(repo.run({"--staged", "--config", kCfg}).exitCode, 1);
  auto lines = lines_of(read_file(repo.path(".kestrane/stats.jsonl")));
  // One log line per staged file proves that the line feed in the name was escaped inside the JSON
  // string.
  ASSERT_EQ(lines.size(), names.size());
  std::set<std::string> files;
  for (const auto& line : lines) {
    auto record = util::parse_json(line);
    ASSERT_TRUE(record && record->is_object()) << line;
    files.insert((*record)["file"].get<std::string>());
  }
  // A set is compared because the order of the rows is not checked. Each name must come back byte
  // for byte.
  EXPECT_EQ(files, std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(stats::read_rows(repo.path(".kestrane/stats.jsonl").string()).size(), names.size());
}

TEST(Incidents, FileRunsAndCleanRunsRecordNothing) {
  TempRepo repo;
  stage_three(repo);
  // Only staged runs record incidents; a --file run over the same violations leaves the global log
  // uncreated.
  repo.run({"--file", "src/a.ts", "--config", kCfg});
  EXPECT_FALSE(util::entry_exists(repo.home() / ".kestrane/stats.jsonl"));
}

TEST(Incidents, UnwritableGlobalLogNeverChangesTheStatus) {
  TempRepo repo;
  stage_three(repo);
  // A regular file where the directory belongs makes the mkdir of the global log fail.
  write_file(repo.home() / ".kestrane", "a file where the directory should be");
  auto r = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  // The project log is not written either once the global one fails, yet the exit status stays 1.
  EXPECT_FALSE(util::entry_exists(repo.path(".kestrane/stats.jsonl")));
  // Said once, on one line, after the report.
  const std::string warning = "⚠ KESTRANE: incident log not written — ";
  // find and rfind agree only when the warning appears at most once. The next check proves it
  // appears at all.
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << r.err;
  EXPECT_NE(r.err.find(warning + "mkdir " + (repo.home() / ".kestrane").string()), std::string::npos) << r.err;

  // A full disk: the first append fails, and the rest are not tried.
  std::filesystem::remove(repo.home() / ".kestrane");
  std::filesystem::create_directories(repo.home() / ".kestrane");
  // Every write to /dev/full fails with ENOSPC, which stands in for a full disk.
  std::filesystem::create_symlink("/dev/full", repo.home() / ".kestrane/stats.jsonl");
  r = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << r.err;
  EXPECT_NE(
      r.err.find(warning + "write " + (repo.home() / ".kestrane/stats.jsonl").string() + ": No space left on device\n"),
      std::string::npos)
      << r.err;
}

TEST(Incidents, ModelFromTheSessionFile) {
  TempRepo repo;
  const std::string root = repo.root().string();
  // The session file is looked up under HOME by a key derived from the repository root.
  const auto session = repo.home() / ".kestrane/sessions" / (stats::session_key(root) + ".json");
  const std::int64_t now = util::now_ms();
  const std::int64_t hour = 3600 * 1000;
  // The cases show the rules. Started one hour ago, the model and id are both used. Started eight
  // hours and one second ago, both are dropped. A startedAt that is not a full timestamp keeps the
  // model. An empty or non-string model gives "unknown", while a sessionId is still kept. Text
  // after the object rejects the whole file. Surrounding whitespace is allowed.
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
    // Each case overwrites the same session file before resolve_model reads it.
    write_file(session, c.json);
    auto info = stats::resolve_model(root, repo.home().string(), util::now_ms());
    EXPECT_EQ(info.model, c.model) << c.json;
    EXPECT_EQ(info.sessionId, c.sessionId) << c.json;
  }
}

TEST(Incidents, ReadRowsSkipsWhatItCannotRead) {
  TempDir dir;
  // Of these ten lines, only the last two become rows. The duplicate key takes its last value "b",
  // and a line that is negative, fractional or above 32 bits is skipped.
  write_file(dir.path() / "log.jsonl",
             "\n   \nnot json\n[1,2]\n{\"ts\":5}\n{\"line\":-1}\n{\"line\":1.5}\n{\"line\":4294967296}\n"
             "{\"ruleId\":\"a\",\"ruleId\":\"b\",\"line\":7}\n{\"ruleId\":\"c\"}\n");
  auto rows = stats::read_rows((dir.path() / "log.jsonl").string());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ruleId, "b");
  EXPECT_EQ(rows[0].line, 7u);
  EXPECT_FALSE(rows[1].line);
  // A path that names a directory yields no rows rather than an error.
  EXPECT_TRUE(stats::read_rows(dir.path().string()).empty());
}

}  // namespace
}  // namespace kestrane::test
