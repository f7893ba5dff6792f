// Timestamps: the one written format and the lenient reader of session start times.
#include <gtest/gtest.h>

#include "core/util/time.hpp"

namespace kestrane::util {
namespace {

TEST(Time, FormatsUtcWithMilliseconds) {
  struct Case {
    std::int64_t ms;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-5, "1970-01-01T00:00:00.000Z"},  // a clock before 1970 counts as the epoch
      {1741064767123, "2025-03-04T05:06:07.123Z"},
      {1704067199999, "2023-12-31T23:59:59.999Z"},
      {1709164800000, "2024-02-29T00:00:00.000Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},   // divisible by 400: leap
      {4107542399999, "2100-02-28T23:59:59.999Z"},  // divisible by 100 only: not leap
      {4107542400000, "2100-03-01T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp(c.ms), c.text) << c.ms;
  EXPECT_EQ(now_timestamp().size(), 24u);
}

TEST(Time, DaysFromCivil) {
  struct Case {
    std::int64_t year;
    unsigned month, day;
    std::int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},    {1969, 12, 31, -1}, {2000, 3, 1, 11017},   {1900, 3, 1, -25508},
      {0, 3, 1, -719468}, {0, 1, 1, -719528}, {-1, 12, 31, -719529},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
}

// The writer counts years and months forward, the reader uses the 400-year cycle: every
// day up to 2400 must come back as the same moment, seconds exact, fraction dropped.
TEST(Time, EveryDayRoundTrips) {
  const std::int64_t last = days_from_civil(2401, 1, 1);
  for (std::int64_t day = 0; day <= last; ++day) {
    const std::int64_t ms = day * 86'400'000 + (day * 7919 % 86'400) * 1000 + day % 1000;
    const std::string text = format_timestamp(ms);
    auto back = parse_lenient_timestamp(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, ms - ms % 1000) << text;
  }
}

TEST(Time, LenientReading) {
  const std::int64_t at = 1741064767000;  // 2025-03-04T05:06:07Z
  struct Case {
    std::string text;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"2025-03-04T05:06:07.123Z", at},
      {"2025-03-04T05:06:07Z", at},
      {"2025-03-04T05:06:07", at},
      {"2025-03-04T05:06:07+02:00", at},  // the offset is ignored, not applied
      {"2025-03-04T05:06:07.999+05:30", at},
      {"2025-3-4T5:6:7Z", at},
      {"2025-03-04-01T05:06:07:99Z", at},       // further pieces are ignored
      {"2025-02-31T00:00:00Z", 1740960000000},  // the day is not checked against the month: March 3
      {"2025-03-04T25:00:00Z", 1741136400000},  // nor the hour against the day
      {"1969-12-31T23:59:59Z", -1000},
      {"2025-03-04T05:06:07-02:00", std::nullopt},  // only "+" cuts an offset off
      {"+2025-03-04T05:06:07Z", std::nullopt},      // cut at that "+", nothing is left
      {"-2025-03-04T05:06:07Z", std::nullopt},
      {"2025-03-04 05:06:07Z", std::nullopt},
      {"2025-03-04T05:06Z", std::nullopt},
      {"2025-03T05:06:07Z", std::nullopt},
      {"2025-13-04T05:06:07Z", std::nullopt},
      {"2025-00-04T05:06:07Z", std::nullopt},
      {"2025-03-32T05:06:07Z", std::nullopt},
      {"2025-03-00T05:06:07Z", std::nullopt},
      {"2025-03-04T05:06:xxZ", std::nullopt},
      {" 2025-03-04T05:06:07Z", std::nullopt},
      {"99999999999-03-04T05:06:07Z", std::nullopt},
      {"2025-03-04T99999999999:06:07Z", std::nullopt},  // refused rather than overflowing
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lenient_timestamp(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace kestrane::util
