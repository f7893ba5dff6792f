// Grouping incidents and rendering the dashboard, byte for byte.
#include <gtest/gtest.h>

#include "core/stats/dashboard.hpp"

namespace kestrane::stats {
namespace {

// Every row gets project "p", and model defaults to "m". Rows therefore differ only in rule and
// time unless a model is passed.
Row row(std::optional<std::string> rule, std::optional<std::string> ts, std::optional<std::string> model = "m") {
  Row r;
  r.ruleId = std::move(rule);
  r.ts = std::move(ts);
  r.model = std::move(model);
  r.project = "p";
  return r;
}

// Counts by rule: c 5, a 3, b 3, and the one row with no rule id 1.
TEST(StatsGrouping, CountsSortsAndTracksFirstAndLastSeen) {
  std::vector<Row> rows{
      row("b", "2025-01-02T00:00:00.000Z"),
      row("a", "2025-01-05T00:00:00.000Z"),
      row("c", "2025-01-01T00:00:00.000Z"),
      row("c", "2025-01-03T00:00:00.000Z"),
      row("b", std::nullopt),
      row("a", "2025-01-04T00:00:00.000Z"),
      row("c", "2025-02-01T00:00:00.000Z"),
      row("c", ""),
      row("a", "2025-01-06T00:00:00.000Z"),
      row("b", "2025-01-07T00:00:00.000Z"),
      row("c", "2025-01-02T00:00:00.000Z"),
      row(std::nullopt, "2024-12-31T00:00:00.000Z", std::nullopt),
  };
  // The default dimension is "rule" with no lower bound. total counts all 12 rows, even those with
  // a missing or empty ts. firstSeen and lastSeen come only from non-empty times: 2024-12-31 from
  // the row with no rule and 2025-02-01 from c. If "" counted, firstSeen would be "".
  auto section = group_rows(rows);
  ASSERT_TRUE(section);
  EXPECT_EQ(section->by, "rule");
  EXPECT_EQ(section->total, 12u);
  EXPECT_EQ(section->lastSeen, "2025-02-01T00:00:00.000Z");
  EXPECT_EQ(section->firstSeen, "2024-12-31T00:00:00.000Z");
  ASSERT_EQ(section->groups.size(), 4u);
  // 5 first, the two 3s in key order, then the row without a rule id.
  EXPECT_EQ(section->groups[0].key, "c");
  EXPECT_EQ(section->groups[0].count, 5u);
  EXPECT_EQ(section->groups[0].firstSeen, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(section->groups[0].lastSeen, "2025-02-01T00:00:00.000Z");
  EXPECT_EQ(section->groups[1].key, "a");
  EXPECT_EQ(section->groups[2].key, "b");
  EXPECT_EQ(section->groups[2].count, 3u);
  EXPECT_EQ(section->groups[3].key, "unknown");

  // A bare prefix is a valid lower bound; rows without a "ts" (or an empty one) drop out.
  auto since = group_rows(rows, "model", "2025-01-05");
  ASSERT_TRUE(since);
  EXPECT_EQ(since->total, 4u);
  EXPECT_EQ(since->firstSeen, "2025-01-05T00:00:00.000Z");

  // When every row is earlier than the bound, the section is empty. lastSeen is absent, not "".
  auto none = group_rows(rows, "rule", "2099");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->total, 0u);
  EXPECT_TRUE(none->groups.empty());
  EXPECT_FALSE(none->lastSeen);

  // Dimension names are case-sensitive, and the error quotes the name given. A dashboard with no
  // sections is refused.
  EXPECT_EQ(group_rows(rows, "Rule").error(), "unknown dimension: Rule");
  EXPECT_EQ(assemble_dashboard({}).error(), "dashboard requires at least one section");
}

// Widths count characters. "é" is two bytes but is padded as one character to the width of
// "as-any-cast" (11), so both rows put COUNT in the same place. A missing time shows as "—". An
// empty model shows as a blank cell, while a missing author shows as "unknown".
TEST(StatsRendering, TextWidthsCountCharacters) {
  std::vector<Row> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(row("as-any-cast", "2025-03-04T05:06:07.123Z", "opus"));
  rows.push_back(row("é", std::nullopt, ""));
  auto dashboard = build_dashboard(rows);
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(render_dashboard(*dashboard, false),
            // The three rows with one "ts" are one blocked commit; the one without, another.
            "2 incident(s) stopped (last 2025-03-04T05:06:07.123Z)\n"
            "4 violation(s) in 2 blocked commit(s); 0 clean commit(s) after a block\n"
            "\n"
            "BY RULE\n"
            "RULE         COUNT  LAST SEEN\n"
            "as-any-cast      3  2025-03-04T05:06:07.123Z\n"
            "é                1  —\n"
            "\n"
            "BY MODEL\n"
            "MODEL  COUNT  LAST SEEN\n"
            "opus       3  2025-03-04T05:06:07.123Z\n"
            "           1  —\n"
            "\n"
            "BY PROJECT\n"
            "PROJECT  COUNT  LAST SEEN\n"
            "p            4  2025-03-04T05:06:07.123Z\n"
            "\n"
            "BY AUTHOR\n"
            "AUTHOR   COUNT  LAST SEEN\n"
            "unknown      4  2025-03-04T05:06:07.123Z\n"
            "\n"
            "TREND (per day)\n"
            "DAY         BLOCKED  VIOLATIONS\n"
            "2025-03-04        1           3\n"
            "unknown           1           1");

  // The COUNT column grows to the widest value. Six digits widen it past the header, so "COUNT" is
  // right-aligned under "123456". With no lastSeen the summary reads "(last —)".
  Section big{.by = "severity", .groups = {{.key = "high", .count = 123456}}, .total = 123456};
  EXPECT_EQ(render_section(big, false),
            "123456 violation(s) blocked (last —)\n"
            "SEVERITY   COUNT  LAST SEEN\n"
            "high      123456  —");
}

// Names and times come from a log anything may write: control characters in them show as
// escapes, so they can neither forge table rows nor drive the terminal.
TEST(StatsRendering, ControlCharactersInNamesAreEscaped) {
  // The model names carry a newline, escape and OSC sequences, BEL, tab, DEL, and the two-byte C1
  // control after "csi", next to a real "é".
  std::vector<Row> rows{
      row("r", "2025-01-01T00:00:00.000Z", "opus\nforged            9  2099-01-01T00:00:00.000Z"),
      row("r", "2025-01-02\r\x1b[2J", "\x1b]0;title\x07\t\x7f"),
      row("r", std::nullopt,
          "csi\xc2\x9b"
          "31m \xc3\xa9"),
  };
  auto section = group_rows(rows, "model");
  ASSERT_TRUE(section);
  EXPECT_EQ(render_section(*section, false),
            "3 violation(s) blocked (last 2025-01-02\\r\\x1b[2J)\n"
            "MODEL                                                COUNT  LAST SEEN\n"
            "\\x1b]0;title\\x07\\t\\x7f                                   1  2025-01-02\\r\\x1b[2J\n"
            "csi\\u009b31m \xc3\xa9                                           1  \xe2\x80\x94\n"
            "opus\\nforged            9  2099-01-01T00:00:00.000Z      1  2025-01-01T00:00:00.000Z");
  // The JSON form keeps the names as they are; its writer escapes them.
  EXPECT_NE(render_section(*section, true).find("\"key\": \"opus\\nforged "), std::string::npos);
}

// With no rows, each text form is a single summary line with no tables and no "(last ...)". JSON
// keeps every field, with null times and an empty groups array.
TEST(StatsRendering, EmptyLogForms) {
  auto dashboard = build_dashboard({});
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(render_dashboard(*dashboard, false), "0 incident(s) stopped");
  auto section = group_rows({}, "engine");
  ASSERT_TRUE(section);
  EXPECT_EQ(render_section(*section, false), "0 violation(s) blocked");
  EXPECT_EQ(render_section(*section, true),
            "{\n"
            "  \"total\": 0,\n"
            "  \"by\": \"engine\",\n"
            "  \"lastSeen\": null,\n"
            "  \"firstSeen\": null,\n"
            "  \"groups\": []\n"
            "}");
}

}  // namespace
}  // namespace kestrane::stats
