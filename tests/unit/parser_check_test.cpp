// The parser self-check over the shipped recordings and damaged copies of them.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core/selftest/parser_check.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::selftest {
namespace {

namespace fs = std::filesystem;

// The recorded checker outputs and their expected parses, read from the source tree.
const fs::path kShipped = fs::path(kestrane::test::source_dir()) / "rules/baseline/fixtures/checker-outputs";

// Prefixes failed lines with "! " and others with two spaces, one line each, so a whole run
// compares as one string.
std::string show(const std::vector<CheckLine>& lines) {
  std::string text;
  for (const auto& line : lines) text += (line.failed ? "! " : "  ") + line.text + "\n";
  return text;
}

TEST(ParserCheck, ShippedRecordingsPass) {
  // All five parsers are reported, in this fixed order.
  EXPECT_EQ(show(check_parsers(kShipped.string())),
            "  OK parser tsc\n  OK parser knip\n  OK parser jscpd\n  OK parser depcruise\n"
            "  OK parser type-coverage\n");
}

TEST(ParserCheck, DamagedFixturesFailWithTheirReason) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> damage;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"directory missing", [](const fs::path& dir) { fs::remove_all(dir); },
       "! FAIL parser tsc: fixture missing\n! FAIL parser knip: fixture missing\n"
       "! FAIL parser jscpd: fixture missing\n! FAIL parser depcruise: fixture missing\n"
       "! FAIL parser type-coverage: fixture missing\n"},
      {"expected re-laid-out with other key order still passes",
       [](const fs::path& dir) {
         // Same entries with keys reordered and the layout changed; still passing shows the
         // comparison is by JSON value, not text.
         test::write_file(dir / "depcruise.expected.json",
                          R"([{"to":"src/cycle-b.ts","severity":"error","rule":"no-circular","from":"src/cycle-a.ts"},)"
                          R"({"to":"src/orphan.ts","severity":"warn","rule":"no-orphans","from":"src/orphan.ts"},)"
                          R"({"to":"src/types.ts","severity":"warn","rule":"no-orphans","from":"src/types.ts"}])");
       },
       "  OK parser tsc\n  OK parser knip\n  OK parser jscpd\n  OK parser depcruise\n  OK parser type-coverage\n"},
      {"report not JSON, a changed tool output, an expected file that is not JSON",
       [](const fs::path& dir) {
         // A truncated report gives a reader error; the changed tsc output gives a mismatch;
         // non-JSON expected output for type-coverage reports as a mismatch; and the removed knip
         // expectation reports the fixture missing. The depcruise check still passes, so one
         // failure does not stop the others.
         test::write_file(dir / "jscpd.json", "{\"duplicates\": [");
         test::write_file(dir / "tsc.txt", "src/x.ts(1,1): error TS1005: ';' expected.\n");
         test::write_file(dir / "type-coverage.expected.json", "not json");
         fs::remove(dir / "knip.expected.json");
       },
       "! FAIL parser tsc: parsed output != expected\n! FAIL parser knip: fixture missing\n"
       "! FAIL parser jscpd: JSON_ERROR\n  OK parser depcruise\n"
       "! FAIL parser type-coverage: parsed output != expected\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages its own fresh copy, leaving the shipped recordings untouched and the cases
    // independent.
    test::TempDir temp;
    fs::path dir = temp.path() / "checker-outputs";
    fs::copy(kShipped, dir, fs::copy_options::recursive);
    c.damage(dir);
    std::string actual = show(check_parsers(dir.string()));
    // The JSON reader's own wording is not this check's business; only its presence.
    if (auto at = actual.find("FAIL parser jscpd: "); at != std::string::npos) {
      auto start = at + std::string("FAIL parser jscpd: ").size();
      auto end = actual.find('\n', start);
      std::string reason = actual.substr(start, end - start);
      if (reason != "fixture missing" && reason != "parsed output != expected")
        actual.replace(start, end - start, "JSON_ERROR");
    }
    EXPECT_EQ(actual, c.expected);
  }
}

}  // namespace
}  // namespace kestrane::selftest
