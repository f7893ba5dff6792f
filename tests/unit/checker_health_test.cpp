// checker-health.json: the failure sequence, malformed files, number formatting.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/checkers/health.hpp"
#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers {
namespace {

// The error text of the skipped run, expected back verbatim as lastError and at the end of the
// CHECKER OFF message.
const std::string kMissing = "skipped: no tsc binary (local or PATH)";

// A run of tsc with no duration, kMissing as its error and the last field set: the shape counted
// as an infrastructure failure.
CheckerStatus skipped_tsc() { return {"tsc", std::nullopt, kMissing, true}; }

// root and config_dir are both the temp directory, so the health file sits at
// cache/checker-health.json inside it. read_back records a parse failure as a test failure and
// then yields an empty HealthFile.
class CheckerHealth : public testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "cache/checker-health.json"; }
  std::string root() const { return dir.path().string(); }
  std::string config_dir() const { return dir.path().string(); }
  HealthFile read_back() const {
    auto parsed = parse_health_file(test::read_file(file()));
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return parsed.value_or(HealthFile{});
  }
  test::TempDir dir;
};

TEST_F(CheckerHealth, FailTwiceThenRecover) {
  const std::string t1 = "2025-01-01T00:00:01.000Z", t2 = "2025-01-01T00:00:02.000Z", t3 = "2025-01-01T00:00:03.000Z";
  // The first failure gives no message yet. Absent values such as lastOk and a duration are left
  // out of the file rather than written as null.
  EXPECT_TRUE(update_health(root(), config_dir(), {skipped_tsc()}, t1).empty());
  EXPECT_EQ(test::read_file(file()),
            "{\n"
            "  \"version\": 1,\n"
            "  \"checkers\": {\n"
            "    \"tsc\": {\n"
            "      \"consecutiveFailures\": 1,\n"
            "      \"lastFailure\": \"2025-01-01T00:00:01.000Z\",\n"
            "      \"lastError\": \"skipped: no tsc binary (local or PATH)\"\n"
            "    }\n"
            "  }\n"
            "}\n");

  // The second consecutive failure crosses the threshold and returns the fail-open warning.
  EXPECT_EQ(update_health(root(), config_dir(), {skipped_tsc()}, t2),
            std::vector<std::string>{"CHECKER OFF: tsc infra-failed 2 consecutive commit runs — its checks are NOT "
                                     "gating (fail-open). Last error: " +
                                     kMissing});

  // A success resets the count to 0 and sets lastOk, while lastFailure and lastError from the
  // failed runs are kept.
  EXPECT_TRUE(update_health(root(), config_dir(), {{"tsc", 2.0, std::nullopt, false}}, t3).empty());
  HealthFile after = read_back();
  const CheckerHealthEntry& tsc = after.checkers.at("tsc");
  EXPECT_EQ(tsc.consecutiveFailures, 0u);
  EXPECT_EQ(tsc.lastOk, t3);
  EXPECT_EQ(tsc.lastFailure, t2);
  EXPECT_EQ(tsc.lastError, kMissing);
  EXPECT_EQ(tsc.lastDurationSeconds, 2.0);
  // A whole-number duration is written with ".0", as format_seconds does.
  EXPECT_NE(test::read_file(file()).find("\"lastDurationSeconds\": 2.0\n"), std::string::npos);
}

// A skip keeps the previous duration; checkers absent from the run are untouched; a
// failure without error text reports "unknown".
TEST_F(CheckerHealth, PartialRunsKeepWhatTheyDoNotTouch) {
  update_health(root(), config_dir(), {{"tsc", 1.25, std::nullopt, false}, {"knip", 0.5, std::nullopt, false}}, "t1");
  update_health(root(), config_dir(), {skipped_tsc()}, "t2");
  // t2 and t3 are two failures in a row, and the second has no error text, so "unknown" stands in
  // the message.
  auto messages = update_health(root(), config_dir(), {{"tsc", std::nullopt, std::nullopt, true}}, "t3");
  EXPECT_EQ(messages, std::vector<std::string>{"CHECKER OFF: tsc infra-failed 2 consecutive commit runs — its checks "
                                               "are NOT gating (fail-open). Last error: unknown"});
  HealthFile after = read_back();
  // Neither the skip nor the failure overwrote the 1.25 s from t1, and knip, absent from both
  // later runs, keeps its t1 values.
  EXPECT_EQ(after.checkers.at("tsc").lastDurationSeconds, 1.25);
  EXPECT_EQ(after.checkers.at("tsc").lastOk, "t1");
  EXPECT_EQ(after.checkers.at("knip").lastOk, "t1");
  EXPECT_EQ(after.checkers.at("knip").lastDurationSeconds, 0.5);
}

TEST_F(CheckerHealth, MalformedFilesStartOver) {
  // Each text must be dropped whole. The cases include a duplicate key, a count one past the
  // largest 32-bit unsigned value, a count written as 1.0, a string field holding a number, text
  // after the object and a stray byte after it.
  const std::vector<std::string> broken{
      "",
      "not json",
      "{\"checkers\": {\"tsc\": {\"consecutiveFailures\": 5}}}",  // no version
      "{\"version\": 1}",                                         // no checkers
      "{\"version\": -1, \"checkers\": {}}",
      "{\"version\": 1, \"checkers\": []}",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 5, \"consecutiveFailures\": 6}}}",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 4294967296}}}",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 1.0}}}",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"lastOk\": 3}}}",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 5}}} trailing",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 5}}}\xff",
  };
  for (const auto& text : broken) {
    test::write_file(file(), text);
    auto messages = update_health(root(), config_dir(), {skipped_tsc()}, "t");
    EXPECT_TRUE(messages.empty()) << text;
    // Starting over means the old count of 5 is lost: one skip gives a count of 1 and no message.
    EXPECT_EQ(read_back().checkers.at("tsc").consecutiveFailures, 1u) << text;
  }
}

TEST_F(CheckerHealth, LenientWhereTheFormatAllows) {
  // Any version, unknown keys, null optionals, integer durations, entries with only lastOk.
  test::write_file(file(),
                   "{\"version\": 7, \"extra\": true, \"checkers\": {"
                   "\"tsc\": {\"lastOk\": \"t0\", \"note\": [1]},"
                   "\"knip\": {\"consecutiveFailures\": 3, \"lastError\": null, \"lastDurationSeconds\": 4}}}");
  update_health(root(), config_dir(), {skipped_tsc()}, "t1");
  HealthFile after = read_back();
  // Whatever version was read, the file is written back as version 1.
  EXPECT_EQ(after.version, 1u);
  EXPECT_EQ(after.checkers.at("tsc").consecutiveFailures, 1u);  // 0 + 1
  EXPECT_EQ(after.checkers.at("tsc").lastOk, "t0");
  // knip is not in this run, so its count of 3 stays and triggers no message. Its integer duration
  // 4 is read as 4.0.
  EXPECT_EQ(after.checkers.at("knip").consecutiveFailures, 3u);
  EXPECT_EQ(after.checkers.at("knip").lastDurationSeconds, 4.0);
}

TEST_F(CheckerHealth, NoCacheDirectoryIsSilent) {
  test::write_file(dir.path() / "cache", "a file where the directory should be");
  // cache is a file, so the health file cannot be written. The update still returns no message and
  // does not fail, even with tsc skipped twice in one run.
  EXPECT_TRUE(update_health(root(), config_dir(), {skipped_tsc(), skipped_tsc()}, "t").empty());
}

TEST(CheckerHealthFormat, DurationsAreShortestRoundTrip) {
  const std::vector<std::pair<double, std::string>> cases{
      {2.0, "2.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1.25, "1.25"},
      {0.000123, "0.000123"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {12.345678901234567, "12.345678901234567"},
      {-3.5, "-3.5"},
  };
  for (const auto& [value, text] : cases) {
    // Output is the shortest text that reads back as the same double. Whole values get ".0", and
    // at 1e-7 and below, or at 1e16 and above, an exponent is used with no plus sign or leading
    // zeros.
    EXPECT_EQ(format_seconds(value), text);
    EXPECT_EQ(std::stod(text), value) << text;
  }
  // Infinity and NaN have no JSON number, so both become null.
  EXPECT_EQ(format_seconds(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_seconds(std::nan("")), "null");
}

TEST(CheckerHealthFormat, TimestampInWholeSeconds) {
  std::string stamp = health_timestamp();
  // The stamp is "YYYY-MM-DDTHH:MM:SS.000Z": 24 characters, with the millisecond part always zero.
  ASSERT_EQ(stamp.size(), 24u) << stamp;
  EXPECT_TRUE(stamp.ends_with(".000Z")) << stamp;
  EXPECT_EQ(stamp[10], 'T');
}

}  // namespace
}  // namespace kestrane::checkers
