// The portsift scanner's JSON report into violations, and where the scanner is found.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/checkers/portsift.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers::portsift {
namespace {

using util::Json;

// One line per violation, then one per error.
std::string show(const CheckerOutput& out) {
  // Fields are joined in a fixed order, so a whole report compares as one string; a report with
  // nothing in it gives the empty string, which the dropped and non-object cases expect.
  std::string text;
  for (const auto& v : out.violations)
    text += v.ruleId + " " + v.severity + " " + v.category + " " + v.file + ":" + std::to_string(v.line) + " [" +
            v.lineText + "] " + v.snippet + "\n";
  for (const auto& e : out.errors) text += "error: " + e + "\n";
  return text;
}

// Each case parses a literal report and renders it, and the expectations pin the mapping: the rule
// id is "portsift-" plus the rule, the category is "boundary" in every case, the JSON snippet
// becomes lineText, and the message, else the rule, else "unknown", becomes the snippet.
TEST(PortsiftParse, FindingsBecomeBoundaryViolations) {
  struct Case {
    const char* name;
    const char* output;
    std::string expected;
  };
  // Ten characters longer than the 90 a snippet is expected to keep.
  const std::string long_message(100, 'm');
  const std::vector<Case> cases{
      {"full finding",
       R"({"violations": [{"severity": "high", "file": "src/Cart.tsx", "rule": "fetch-in-component", "line": 12,
           "snippet": "  const r = await fetch(url);", "message": "component calls fetch directly"}]})",
       "portsift-fetch-in-component high boundary src/Cart.tsx:12 [  const r = await fetch(url);] component calls "
       "fetch directly\n"},
      {"missing severity is critical; rule only: snippet is the rule, line 1",
       R"({"violations": [{"file": "src/a.ts", "rule": "db-in-view"}]})",
       "portsift-db-in-view critical boundary src/a.ts:1 [] db-in-view\n"},
      {"dropped: low severity, empty or missing file, non-object",
       R"({"violations": [{"severity": "low", "file": "src/a.ts"}, {"file": ""}, {"rule": "x"}, 7, "s"]})", ""},
      {"odd fields: non-string severity is critical, negative or fractional line is 1, no rule",
       R"({"violations": [{"severity": 3, "file": "a.ts", "line": -4}, {"file": "b.ts", "line": 2.5, "message": 9}]})",
       "portsift-unknown critical boundary a.ts:1 [] unknown\nportsift-unknown critical boundary b.ts:1 [] unknown\n"},
      {"errors pass through, only strings", R"({"errors": ["rules file unreadable", 4, null], "violations": "none"})",
       "error: rules file unreadable\n"},
      {"not an object", R"([{"file": "a.ts"}])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(parse_report(Json::parse(c.output))), c.expected) << c.name;

  // A message alone becomes the snippet, so this checks that the message is cut to its first 90
  // characters.
  auto cut = parse_report(Json::parse(R"({"violations": [{"file": "a.ts", "message": ")" + long_message + "\"}]}"));
  ASSERT_EQ(cut.violations.size(), 1u);
  EXPECT_EQ(cut.violations[0].snippet, std::string(90, 'm'));
}

// The expectations fix the lookup order: an existing path under the "bin" key, resolved against
// config.root, wins over PORTSIFT_BIN, which wins over the build outputs under tools/portsift,
// where release wins over debug.
TEST(PortsiftLookup, BinKeyThenEnvironmentThenBuildOutputs) {
  test::TempDir dir;
  Config config;
  config.root = dir.path().string();
  config.configDir = (dir.path() / ".kestrane").string();
  test::write_file(dir.path() / "env-portsift", "");
  test::write_file(dir.path() / "tools/portsift/target/debug/portsift", "");
  const Json missing_bin = Json::parse(R"({"bin": "tools/missing"})");

  // Cleared first so a PORTSIFT_BIN from the runner's own environment cannot decide the result.
  unsetenv("PORTSIFT_BIN");
  EXPECT_EQ(find_program(config, missing_bin), (dir.path() / "tools/portsift/target/debug/portsift").string());
  test::write_file(dir.path() / "tools/portsift/target/release/portsift", "");
  EXPECT_EQ(find_program(config, Json::object()), (dir.path() / "tools/portsift/target/release/portsift").string());

  // From here PORTSIFT_BIN beats the build outputs, while "bin" still names a missing file.
  setenv("PORTSIFT_BIN", (dir.path() / "env-portsift").c_str(), 1);
  EXPECT_EQ(find_program(config, missing_bin), (dir.path() / "env-portsift").string());
  // Creating the file under "bin" makes it win even with the variable set.
  test::write_file(dir.path() / "tools/missing", "");
  EXPECT_EQ(find_program(config, missing_bin), (dir.path() / "tools/missing").string());
  unsetenv("PORTSIFT_BIN");

  // With no build outputs, no variable and no "bin" key, detect reports the binary unavailable and
  // gives a reason.
  std::filesystem::remove_all(dir.path() / "tools/portsift");
  auto none = detect(config, Json::object());
  EXPECT_FALSE(none.available);
  EXPECT_TRUE(none.reason && none.reason->starts_with("no portsift binary (build tools/portsift: ")) << *none.reason;
}

}  // namespace
}  // namespace kestrane::checkers::portsift
