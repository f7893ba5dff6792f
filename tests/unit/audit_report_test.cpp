// The audit report record: both forms, the failure path, the window option, number
// formats and the burn-down arithmetic.
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/audit/numbers.hpp"
#include "core/audit/ratchet_progress.hpp"
#include "core/audit/report.hpp"
#include "core/audit/run.hpp"

namespace kestrane::audit {
namespace {

// In text form, each section prints as "== title ==" with its lines, or "(nothing to report)" when
// it has none. Blank lines separate the blocks, and notices follow "-- skipped --" with no final
// newline. In JSON, sections built without id or rows get an empty id and an empty rows array.
TEST(AuditReport, TextAndJsonForms) {
  AuditReport report{.header = "KESTRANE AUDIT — shop — window 90d",
                     .sections = {{.title = "A", .lines = {"one", "two"}}, {.title = "B", .lines = {}}},
                     .notices = {"x skipped (why)", "y skipped"}};
  EXPECT_EQ(render_report(report, false),
            "KESTRANE AUDIT — shop — window 90d\n"
            "\n"
            "== A ==\n"
            "one\n"
            "two\n"
            "\n"
            "== B ==\n"
            "(nothing to report)\n"
            "\n"
            "-- skipped --\n"
            "x skipped (why)\n"
            "y skipped");
  EXPECT_EQ(render_report(report, true),
            "{\"schemaVersion\":2,\"header\":\"KESTRANE AUDIT — shop — window 90d\",\"sections\":[{\"id\":\"\","
            "\"title\":\"A\",\"rows\":[],\"lines\":[\"one\",\"two\"]},{\"id\":\"\",\"title\":\"B\",\"rows\":[],"
            "\"lines\":[]}],\"notices\":[\"x skipped (why)\",\"y skipped\"]}");
  // With no notices, the skipped block is absent and the text ends with the last line's newline,
  // while JSON still writes an empty notices array.
  AuditReport bare{.header = "H", .sections = {{.title = "A", .lines = {"one"}}}, .notices = {}};
  EXPECT_EQ(render_report(bare, false), "H\n\n== A ==\none\n");
  EXPECT_EQ(render_report(bare, true),
            "{\"schemaVersion\":2,\"header\":\"H\",\"sections\":[{\"id\":\"\",\"title\":\"A\",\"rows\":[],"
            "\"lines\":[\"one\"]}],\"notices\":[]}");
}

TEST(AuditReport, AFailingStepLeavesOnlyTheErrorNotice) {
  // Steps run in order. Once one throws, earlier sections and notices are dropped and later steps
  // never run.
  const std::vector<SectionStep> steps{
      [](AuditReport& r) { r.sections.push_back({.title = "A", .lines = {}}); },
      [](AuditReport& r) { r.notices.push_back("a notice"); },
      [](AuditReport&) { throw std::runtime_error("disk on fire"); },
      [](AuditReport& r) { r.sections.push_back({.title = "never", .lines = {}}); },
  };
  auto report = assemble_report("H", steps);
  EXPECT_EQ(render_report(report, true),
            "{\"schemaVersion\":2,\"header\":\"H\",\"sections\":[],\"notices\":[\"audit error: disk on fire\"]}");
  EXPECT_EQ(render_report(report, false), "H\n\n-- skipped --\naudit error: disk on fire");

  // An empty exception message and a thrown non-exception value both become "unknown error".
  auto silent = assemble_report("H", {[](AuditReport&) { throw std::runtime_error(""); }});
  EXPECT_EQ(silent.notices, std::vector<std::string>{"audit error: unknown error"});
  auto odd = assemble_report("H", {[](AuditReport&) { throw 42; }});
  EXPECT_EQ(odd.notices, std::vector<std::string>{"audit error: unknown error"});
}

TEST(AuditReport, WindowValues) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint32_t> days;
  };
  // Absent means 90 days. Fractions truncate, so "7.9" gives 7 and "0.5" gives 0, though "0" is
  // refused. Values past the 32-bit range clamp to 4294967295. One leading + is allowed, but any
  // minus sign, non-finite value, empty text or trailing word is refused.
  const std::vector<Case> cases{
      {std::nullopt, 90u},
      {"30", 30u},
      {"0.5", 0u},
      {"7.9", 7u},
      {"+3", 3u},
      {"1e9", 1000000000u},
      {"1e12", 4294967295u},
      {"4294967296.5", 4294967295u},
      {"0", std::nullopt},
      {"-3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"3 days", std::nullopt},
      {"--json", std::nullopt},
      {"-0", std::nullopt},
      {"+-3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window(c.value), c.days) << c.value.value_or("(absent)");
}

TEST(AuditReport, NumberFormatsRoundHalvesAwayFromZero) {
  EXPECT_EQ(fixed2(3.0), "3.00");
  EXPECT_EQ(fixed2(0.125), "0.13");  // exactly representable half
  EXPECT_EQ(fixed2(-0.125), "-0.13");
  // A negative value that rounds to zero prints without a minus sign.
  EXPECT_EQ(fixed2(-0.001), "0.00");
  EXPECT_EQ(fixed2(2.0 / 3.0), "0.67");
  EXPECT_EQ(rounded(2.5), "3");
  EXPECT_EQ(rounded(-2.5), "-3");
  EXPECT_EQ(rounded(0.4), "0");
  EXPECT_EQ(rounded(1e15), "1000000000000000");
}

TEST(AuditReport, BurnDown) {
  struct Case {
    BaselineSnapshot first, last;
    std::string rate, eta;
  };
  // Rate is items resolved per day: 50 down to 20 over 30 days is 1.00, and the 20 left give "~20
  // days". The eta is n/a when the count grew or nothing is left. It is also n/a with rate 0 when
  // the dates do not parse or run backwards. Both "+00:00" and "Z" offsets are read.
  const std::vector<Case> cases{
      {{"2025-01-01T00:00:00+00:00", 50}, {"2025-01-31T00:00:00+00:00", 20}, "1.00", "~20 days"},
      // 10 resolved in 4 days leaves 5 at 2.5 a day: exactly 2 days.
      {{"2025-01-01T00:00:00Z", 15}, {"2025-01-05T00:00:00Z", 5}, "2.50", "~2 days"},
      // 3 left at 2 per day is 1.5 days, rounded away from zero.
      {{"2025-01-01T00:00:00Z", 5}, {"2025-01-02T00:00:00Z", 3}, "2.00", "~2 days"},
      {{"2025-01-01T00:00:00Z", 20}, {"2025-01-11T00:00:00Z", 30}, "-1.00", "n/a"},
      {{"2025-01-01T00:00:00Z", 20}, {"2025-01-11T00:00:00Z", 0}, "2.00", "n/a"},
      {{"garbage", 50}, {"also garbage", 20}, "0.00", "n/a"},
      {{"2025-01-31T00:00:00Z", 50}, {"2025-01-01T00:00:00Z", 20}, "0.00", "n/a"},
  };
  for (const auto& c : cases) {
    auto b = burn_down(c.first, c.last);
    EXPECT_EQ(fixed2(b.rate), c.rate) << c.first.date;
    EXPECT_EQ(b.eta, c.eta) << c.first.date;
  }
}

}  // namespace
}  // namespace kestrane::audit
