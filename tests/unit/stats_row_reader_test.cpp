// The direct scanner of incident-log lines must decide exactly as the JSON reader
// does, or leave the line to it.
#include <gtest/gtest.h>

#include "core/stats/row_reader.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::stats {
namespace {

std::string show(const std::optional<Row>& row) {
  if (!row) return "skipped";
  std::string out;
  for (const auto* field :
       {&row->ts, &row->ruleId, &row->project, &row->model, &row->severity, &row->engine, &row->category, &row->file})
    out += (*field ? "\"" + **field + "\"" : std::string("-")) + " ";
  return out + (row->line ? std::to_string(*row->line) : std::string("-"));
}

std::optional<Row> by_json_reader(std::string_view line) {
  auto value = util::parse_json(line);
  if (!value) return std::nullopt;
  return row_from_json(*value);
}

TEST(StatsRowReader, ScannerAgreesWithTheJsonReader) {
  const char* const lines[] = {
      R"({"category":"security","engine":"regex","file":"src/a.ts","line":75,"mode":"staged","model":"grok-4","project":"shop","projectPath":"/home/dev/shop","ruleId":"as-any-cast","sessionId":null,"severity":"high","ts":"2025-01-01T00:00:00.000Z"})",
      R"({ "ruleId" : "x" , "line" : 0 })",
      R"({})",
      R"({"ruleId":"é ü ✓","file":"src/ü.ts"})",
      R"({"ruleId":"a\"b","line":3})",
      R"({"rule\u0049d":"escaped key"})",
      R"({"ruleId":"x","ruleId":"y"})",
      R"({"other":1,"other":2,"ruleId":"z"})",
      R"({"line":-1})",
      R"({"line":-0})",
      R"({"line":1.5})",
      R"({"line":1e2})",
      R"({"line":01})",
      R"({"line":4294967295})",
      R"({"line":4294967296})",
      R"({"line":99999999999999999999999})",
      R"({"line":"7"})",
      R"({"line":null,"ruleId":null})",
      R"({"ruleId":5})",
      R"({"ruleId":true})",
      R"({"ruleId":["a"]})",
      R"({"extra":{"nested":[1,2]},"ruleId":"n"})",
      R"({"flag":false,"n":-12,"ruleId":"o"})",
      R"({"ruleId":"x"} trailing)",
      R"({"ruleId":"x",})",
      R"({"ruleId":"x")",
      R"({"ruleId":"tab	inside"})",
      R"(["ruleId","x"])",
      R"("text")",
      R"(42)",
      R"({"ruleId" "x"})",
  };
  for (const char* line : lines) EXPECT_EQ(show(parse_row(line)), show(by_json_reader(line))) << line;

  // The recorder's own lines never need the JSON reader.
  EXPECT_TRUE(scan_flat_row(lines[0]).has_value());
}

}  // namespace
}  // namespace kestrane::stats

namespace kestrane::stats {
namespace {

// The log is read in 1 MiB blocks: lines across a block border, CRLF ends, a last line
// without "\n", and one invalid byte costing its own line only.
TEST(StatsReadRows, LinesAcrossBlocksAndInvalidText) {
  test::TempDir dir;
  const auto log = dir.path() / "stats.jsonl";
  std::string text;
  int written = 0;
  while (text.size() < (3u << 20)) {
    text += R"({"ruleId":"r)" + std::to_string(written) + R"(","line":)" + std::to_string(written) + "}" +
            (written % 3 == 0 ? "\r\n" : "\n");
    if (written % 1000 == 0) text += "\n   \n";
    ++written;
  }
  text += R"({"ruleId":"last"})";
  test::write_file(log, text);
  auto rows = read_rows(log.string());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(written) + 1);
  for (int i = 0; i < written; ++i) {
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].ruleId, "r" + std::to_string(i));
    ASSERT_EQ(rows[static_cast<std::size_t>(i)].line, static_cast<std::uint32_t>(i));
  }
  EXPECT_EQ(rows.back().ruleId, "last");

  text.insert(text.size() / 2, "\xff");
  test::write_file(log, text);
  EXPECT_EQ(read_rows(log.string()).size(), static_cast<std::size_t>(written));
}

// What a full disk left behind in older versions: a line cut inside a UTF-8 sequence,
// then good lines appended after it (glued to the cut one or on lines of their own).
TEST(StatsReadRows, TornLinesCostOnlyThemselves) {
  const std::string good_a = R"({"ruleId":"a","file":"src/é.ts"})";
  const std::string good_b = R"({"ruleId":"b"})";
  const std::string cut = std::string(R"({"ruleId":"torn","file":"src/)") + "\xc3";  // half of "é"
  struct Case {
    std::string name, text;
    std::vector<std::string> rules;
  } cases[] = {
      {"cut line, then good lines", good_a + "\n" + cut + "\n" + good_a + "\n" + good_b + "\n", {"a", "a", "b"}},
      {"good line glued to the cut", good_a + "\n" + cut + good_b + "\n" + good_a + "\n", {"a", "a"}},
      {"cut at the very end", good_b + "\n" + cut, {"b"}},
      {"cut inside a four-byte character", std::string(R"({"ruleId":"x🎉)").substr(0, 14) + "\n" + good_b, {"b"}},
      {"lone continuation byte", "\x80\n" + good_b + "\n", {"b"}},
  };
  test::TempDir dir;
  const auto log = dir.path() / "stats.jsonl";
  for (const auto& c : cases) {
    test::write_file(log, c.text);
    std::vector<std::string> rules;
    for (const auto& row : read_rows(log.string())) rules.push_back(row.ruleId.value_or("-"));
    EXPECT_EQ(rules, c.rules) << c.name;
  }
}

}  // namespace
}  // namespace kestrane::stats
