// dependency-cruiser breaches into violations, on the JSON that 17.4.3 and 18.9.0 print,
// and the rules-file lookup.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/checkers/depcruise.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers::depcruise {
namespace {

using util::Json;

// One line per violation: "<ruleId> <severity> <file>:<line> | <snippet>".
std::string show(const std::vector<Violation>& violations) {
  // Every rendered violation ends in a line feed, so an empty vector renders as an empty string,
  // which is what the cases that drop every breach expect.
  std::string out;
  for (const auto& v : violations)
    out += v.ruleId + " " + v.severity + " " + v.file + ":" + std::to_string(v.line) + " | " + v.snippet + "\n";
  return out;
}

// Each case feeds dependency-cruiser JSON through parsing and conversion and compares the rendered
// result. The expected texts show the mapping: the rule id is the rule name with "depcruise-" in
// front, "error" becomes critical, "warn" becomes medium, and the line is 1.
TEST(DepcruiseParse, BreachesBecomeViolations) {
  struct Case {
    const char* name;
    const char* output;
    std::string expected;
  };
  // The rows also show the defaults. A rule with no string severity counts as critical. A rule
  // that is not an object, or whose name is not a string, is named "unknown". A "to" that is
  // missing or not a string shows as empty. Breaches are dropped when the severity is "info" or
  // any other spelling (such as "ERROR"), when "from" is missing or empty, when the entry is not
  // an object, or when the summary or violations have the wrong shape.
  const std::vector<Case> cases{
      {"recorded 17.4.3 summary",
       R"({"modules": [], "summary": {"violations": [
           {"type": "dependency", "from": "src/cycle-a.ts", "to": "src/cycle-b.ts", "unresolvedTo": "./cycle-b",
            "rule": {"severity": "error", "name": "no-circular"}, "cycle": [{"name": "src/cycle-b.ts"}, {"name": "src/cycle-a.ts"}]},
           {"type": "module", "from": "src/b.tsx", "to": "src/b.tsx", "rule": {"severity": "warn", "name": "no-orphans"}},
           {"type": "module", "from": "src/c.ts", "to": "src/c.ts", "rule": {"severity": "info", "name": "no-orphans"}}],
           "error": 1, "warn": 1, "info": 1, "totalCruised": 9}})",
       "depcruise-no-circular critical src/cycle-a.ts:1 | src/cycle-a.ts → src/cycle-b.ts violates no-circular\n"
       "depcruise-no-orphans medium src/b.tsx:1 | src/b.tsx → src/b.tsx violates no-orphans\n"},
      {"warn breach",
       R"({"summary": {"violations": [{"rule": {"name": "no-circular", "severity": "warn"}, "from": "src/a.ts", "to": "src/b.ts"}]}})",
       "depcruise-no-circular medium src/a.ts:1 | src/a.ts → src/b.ts violates no-circular\n"},
      {"defaults for a bare rule and missing fields",
       R"({"summary": {"violations": [{"rule": {"name": "r"}, "from": "src/a.ts"},
                                      {"rule": "not-an-object", "from": "src/b.ts", "to": 5},
                                      {"from": "src/c.ts", "to": "x", "rule": {"name": 1, "severity": 2}}]}})",
       "depcruise-r critical src/a.ts:1 | src/a.ts →  violates r\n"
       "depcruise-unknown critical src/b.ts:1 | src/b.ts →  violates unknown\n"
       "depcruise-unknown critical src/c.ts:1 | src/c.ts → x violates unknown\n"},
      {"dropped: info, other severities, empty or missing from, non-objects",
       R"({"summary": {"violations": [{"rule": {"name": "r", "severity": "info"}, "from": "a"},
                                      {"rule": {"name": "r", "severity": "ERROR"}, "from": "a"},
                                      {"rule": {"name": "r"}, "from": "", "to": "b"},
                                      {"rule": {"name": "r"}, "to": "b"}, "text", 3]}})",
       ""},
      {"no summary (ts 7: nothing cruised)", R"({"modules": []})", ""},
      {"summary not an object", R"({"summary": [1]})", ""},
      {"violations not an array", R"({"summary": {"violations": {}}})", ""},
      {"not an object", R"([1, 2])", ""},
  };
  // Each case runs the whole path: JSON text to breaches to violations to the rendered text, named
  // by the case on failure.
  for (const auto& c : cases)
    EXPECT_EQ(show(breach_violations(parse_breaches(Json::parse(c.output)))), c.expected) << c.name;

  // The four strings are rule name, severity, from and to, in that order, as the snippet of the
  // cut case below shows.
  auto one = breach_violations({{"r", "error", "src/a.ts", "src/b.ts"}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].category, "architecture");
  EXPECT_EQ(one[0].lineText, "");
  // These fields are the same for every breach: category, an empty line text, a fixed resolution
  // and the engine name.
  EXPECT_EQ(one[0].resolution, "Respect the dependency rule — restructure the import, do not relax the rule.");
  EXPECT_EQ(one[0].engine, "checker:depcruise");

  // The snippet is cut at 90 characters, not bytes: "→" is one.
  auto cut = breach_violations({{std::string(100, 'r'), "warn", "src/a.ts", "src/b.ts"}});
  ASSERT_EQ(cut.size(), 1u);
  // Worked number: "src/a.ts → src/b.ts violates " is 8 + 3 + 8 + 10 = 29 characters, so 90 − 29
  // leaves 61 of the rule name. Counting the three-byte arrow in bytes would leave only 59.
  EXPECT_EQ(cut[0].snippet, "src/a.ts → src/b.ts violates " + std::string(61, 'r'));
}

// The rules file is looked for in the root and in the config directory. A relative "rules" setting
// resolves against the config directory, as the .kestrane/custom/deps.cjs expectation shows.
TEST(DepcruiseParse, RulesFileLookupOrder) {
  test::TempDir dir;
  Config config;
  config.root = dir.path().string();
  config.configDir = (dir.path() / ".kestrane").string();
  std::filesystem::create_directories(config.configDir);
  const Json custom{{"rules", "custom/deps.cjs"}};

  // With none of the candidate files present there is no rules file, even though a custom setting
  // is given.
  EXPECT_EQ(rules_file(config, custom), std::nullopt);
  // Later candidates first, so each step shows the earlier one winning.
  const std::vector<std::string> in_order{".dependency-cruiser.json", ".dependency-cruiser.cjs",
                                          ".dependency-cruiser.js"};
  // Each new file must win over the ones written before it. So .dependency-cruiser.js is chosen
  // over .cjs, and .cjs over .json.
  for (const auto& name : in_order) {
    test::write_file(dir.path() / name, "{}");
    EXPECT_EQ(rules_file(config, custom), (dir.path() / name).string());
  }
  // A rules setting naming a missing file falls through to the scaffolded file.
  std::filesystem::create_symlink("nowhere", dir.path() / ".kestrane/depcruise.cjs");  // dangling still counts
  // The scaffolded file in the config directory outranks all three root files, which are still
  // present. Because it is a dangling link, the lookup checks that the entry exists, not its
  // target.
  EXPECT_EQ(rules_file(config, custom), (dir.path() / ".kestrane/depcruise.cjs").string());
  test::write_file(dir.path() / ".kestrane/custom/deps.cjs", "");
  // Once the configured custom file exists, it outranks the scaffolded file.
  EXPECT_EQ(rules_file(config, custom), (dir.path() / ".kestrane/custom/deps.cjs").string());
  // A "rules" value that is not a string, or a settings value that is not an object, is ignored
  // and the lookup falls back to the scaffolded file.
  EXPECT_EQ(rules_file(config, Json{{"rules", 3}}), (dir.path() / ".kestrane/depcruise.cjs").string());
  EXPECT_EQ(rules_file(config, Json(true)), (dir.path() / ".kestrane/depcruise.cjs").string());
}

}  // namespace
}  // namespace kestrane::checkers::depcruise
