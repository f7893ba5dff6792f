// Lines built to make the built-in rules work hard: the gate finishes, a rule that cannot
// finish a line says so once, and the lines it does finish are judged as they should be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kConfig =
    "roots = [\"src\"]\n"
    "baseline = [\"no-stubs\", \"ts-suppress\", \"as-any\", \"raw-hex\", \"kv-ban\", \"live-secrets\",\n"
    "            \"eval-ban\", \"pii-logs\", \"weak-hash\", \"sql-safety\"]\n"
    "stack = [\"cloudflare\"]\n"
    "[ux]\n"
    "a11y = true\ncls = true\nfeedback = true\ntaste = true\nadvisory = true\n";

constexpr std::size_t kLineBytes = 64 * 1024;

struct HostileLine {
  std::string file;  // under src/
  std::string before;
  std::string unit;  // repeated to about kLineBytes
  std::string after;
  std::string hit;      // the blocking rule reported on the line, if any
  std::string gave_up;  // the rule that gives up on the line, if any
};

// One line per built-in rule (two where a rule has two expensive shapes), aimed at the
// shapes that backtrack over the rest of the line from every start.
const std::vector<HostileLine>& hostile_lines() {
  static const std::vector<HostileLine> lines = {
      {"no-stubs-placeholder.ts", "// placeholder", " ", "", "", ""},
      {"ts-suppress-added.ts", "", "// ", "@ts-x", "", ""},
      {"as-any-cast.ts", "", "as anyway ", "", "", ""},
      {"raw-hex-color.ts", "", "#abcdefabc", "", "", ""},
      {"raw-px-spacing.ts", ":", "1", "", "", ""},
      {"raw-rgb-color.ts", "", "rgb(var(", "", "", ""},
      {"raw-rgb-color-hit.ts", "", "rgb(var(", "rgb(1, 2, 3)", "raw-rgb-color", ""},
      {"raw-rgb-color-hsla.ts", "", "hsla(", "var(", "", ""},
      {"kv-binding-usage.ts", "env.", "A", "", "", ""},
      {"live-secret-literal.ts", "", "AIzaXXXXXXXXXXXXXXXXXXXXXXXXX.", "", "", ""},
      {"eval-dynamic-code.ts", "", "evaluate(", "", "", ""},
      {"pii-in-logs.ts", "", "console.log(", "", "", "pii-in-logs"},
      {"weak-hash-algorithm.ts", "", "createHash('md4')", "", "", ""},
      {"sql-for-update-aggregate.ts", "", "SUM(", "", "", ""},
      {"sql-for-update-aggregate-for.ts", "", "FOR UPDATE ", "", "", "sql-for-update-aggregate"},
      {"cf-env-spread-secrets.ts", "", "{ ...en", "", "", ""},
      {"waituntil-bare-method-ref.ts", "", ".waitUntil ", "", "waituntil-bare-method-ref", ""},
      {"process-env-access.ts", "", "process.envx", "", "", ""},
      {"cf-getCloudflareContext-banned.ts", "getCloudflareContext", " ", "", "", ""},
      {"hono-env-direct-access.spec.ts", "", "(c.env", "", "", "hono-env-direct-access"},
      {"ux-positive-tabindex.tsx", "", "tabIndex={0", "", "", ""},
      {"ux-emoji-in-ui.tsx", "", "\u00e9", "", "", ""},
      {"ux-trusted-by-cliche.tsx", "", "Trusted bx ", "", "", ""},
      {"ux-lorem-ipsum.tsx", "", "lorem ipsux ", "", "", ""},
      {"ux-robotic-microcopy.tsx", "", "Click Heres ", "", "", ""},
      {"ux-heavy-drop-shadow.tsx", "", "shadow-2xlx ", "", "", ""},
      {"ux-linear-easing.tsx", "timing-function:", " ", "", "", ""},
      {"ux-long-motion.tsx", "", "duration-5000 ", "", "", ""},
      {"ux-list-index-key.tsx", "key={", " ", "", "", ""},
      {"ux-url-state-not-synced.tsx", "", "const [tab =useState ", "", "", "ux-url-state-not-synced"},
  };
  return lines;
}

std::string line_of(const HostileLine& h) {
  std::string line = h.before;
  while (line.size() + h.unit.size() + h.after.size() <= kLineBytes) line += h.unit;
  return line + h.after + "\n";
}

std::string gave_up_warning(const std::string& rule, const std::string& file) {
  return "⚠ KESTRANE: rule " + rule + " gave up on line 1 of src/" + file +
         ": matching it needed more work than a line is allowed, so it counts as no match\n";
}

TEST(HostileLines, EveryBuiltInRuleFinishesAndSaysWhereItGaveUp) {
  TempRepo repo;
  repo.write_config(kConfig);
  std::vector<std::string> paths;
  for (const auto& h : hostile_lines()) {
    repo.write("src/" + h.file, line_of(h));
    paths.push_back("src/" + h.file);
  }
  repo.stage(paths);
  auto r = repo.run({"--staged", "--tier", "fast", "--config", ".kestrane/config.toml"});
  const std::string visible = strip_ansi(r.err);
  bool blocked = false;
  std::size_t warnings = 0;
  for (const auto& h : hostile_lines()) {
    SCOPED_TRACE(h.file);
    const std::string where = " src/" + h.file + ":1\n";
    if (h.hit.empty()) EXPECT_EQ(visible.find(where), std::string::npos);
    else EXPECT_NE(visible.find(h.hit + where), std::string::npos);
    blocked = blocked || !h.hit.empty();
    if (h.gave_up.empty()) {
      EXPECT_EQ(visible.find("of src/" + h.file + ":"), std::string::npos);
    } else {
      ++warnings;
      EXPECT_NE(visible.find(gave_up_warning(h.gave_up, h.file)), std::string::npos) << visible.substr(0, 2000);
    }
  }
  EXPECT_EQ(r.exitCode, blocked ? 1 : 0);
  std::size_t shown = 0;
  for (std::size_t pos = 0; (pos = visible.find("⚠ KESTRANE: rule ", pos)) != std::string::npos; ++pos) ++shown;
  EXPECT_EQ(shown, warnings) << visible.substr(0, 2000);
}

// What an agent's edit hook sees: the warning comes before the report, and the other
// lines of the file are still judged.
TEST(HostileLines, FileModeWarnsBeforeTheReport) {
  TempRepo repo;
  repo.write_config(kConfig);
  const HostileLine hono = hostile_lines()[19];
  ASSERT_EQ(hono.gave_up, "hono-env-direct-access");
  // A test file: the secret rule is among the few that judge it.
  repo.write("src/" + hono.file, line_of(hono) + "const key = \"sk_live_abcdefghijklmnop1234\";\n");
  auto r = repo.run({"--file", "src/" + hono.file, "--config", ".kestrane/config.toml"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string visible = strip_ansi(r.err);
  const std::size_t warning = visible.find(gave_up_warning(hono.gave_up, hono.file));
  const std::size_t report = visible.find("live-secret-literal src/" + hono.file + ":2\n");
  EXPECT_NE(warning, std::string::npos) << visible;
  EXPECT_NE(report, std::string::npos) << visible;
  EXPECT_LT(warning, report);
}

}  // namespace
}  // namespace kestrane::test
