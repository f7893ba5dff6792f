// Live keys in the gate report: masked on every shown line, whatever rule reported it,
// exactly where the live-secret-literal pattern finds them.
#include "core/gate/report.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/regex/engine.hpp"
#include "core/rules/packs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane {
namespace {

regex::CompiledPattern live_secret_pattern() {
  const auto packs = rules::read_baseline_packs();
  for (const auto& rule : packs.at("live-secrets"))
    if (rule.id == "live-secret-literal") return *regex::compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
  ADD_FAILURE() << "no live-secret-literal rule";
  return {};
}

// The text after "× " on each violation of a report.
std::vector<std::string> shown_snippets(const std::string& report) {
  std::vector<std::string> out;
  const std::string plain = test::strip_ansi(report);
  for (std::size_t at = plain.find("  × "); at != std::string::npos; at = plain.find("  × ", at + 1)) {
    std::size_t start = at + std::string("  × ").size();
    out.push_back(plain.substr(start, plain.find('\n', start) - start));
  }
  return out;
}

TEST(MaskSecrets, MasksExactlyWhatThePatternFinds) {
  const std::string x30(30, 'x');
  struct Case {
    std::string text;
    std::string masked;
  };
  const std::vector<Case> cases = {
      {"const k = \"sk_live_abcdefgh\";", "const k = \"sk_live_****efgh\";"},
      {"sk_live_abcdefghijklmnop", "sk_live_************mnop"},
      {"sk_live_abcdefg", "sk_live_abcdefg"},              // one short of the minimum
      {"sk_live_abcd_efghijkl", "sk_live_abcd_efghijkl"},  // "_" ends the run early
      {"a=pk_live_ABCDEFGH1 b=whsec_0123456789", "a=pk_live_*****FGH1 b=whsec_******6789"},
      {"xsk_live_12345678", "xsk_live_****5678"},  // no word boundary in the pattern
      {"whsec_pk_live_abcdefgh", "whsec_pk_live_****efgh"},
      {"«sk_live_abcdefgh»", "«sk_live_****efgh»"},
      {"AIza" + std::string(26, 'a') + "_-zz.", "AIza" + std::string(26, '*') + "_-zz."},
      {"AIza" + x30.substr(1) + ".", "AIza" + x30.substr(1) + "."},
      // One run, whichever prefix it contains: the leftmost match takes it all.
      {"AIza0123456789sk_live_abcdefgh0123", "AIza" + std::string(26, '*') + "0123"},
      {"sk_live_abcdAIza" + x30, "sk_live_" + std::string(34, '*') + "xxxx"},
      {"no key here", "no key here"},
  };
  const auto pattern = live_secret_pattern();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mask_secrets(c.text), c.masked);
    EXPECT_EQ(pattern.matches(c.text), c.text != c.masked);
    EXPECT_FALSE(pattern.matches(c.masked));
  }
}

TEST(Report, MasksKeysUnderEveryRule) {
  const std::string key = "sk_live_abcdefgh12345678";
  // A line whose 90-unit snippet ends `visible` characters after the key's prefix.
  auto pad = [](std::size_t n, std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  auto cut_line = [&](std::size_t visible, std::string_view unit = "p") {
    return "  x = \"" + pad(77 - visible, unit) + key + "\" as any;";
  };
  auto violation = [](std::string rule, std::string line, std::string engine = "regex") {
    Violation v;
    v.ruleId = std::move(rule);
    v.severity = "high";
    v.file = "src/a.ts";
    v.lineText = std::move(line);
    v.snippet = regex::make_snippet(v.lineText);
    v.engine = std::move(engine);
    v.line = 1;
    return v;
  };
  Violation message = violation("tsc-error", "", "checker:tsc");
  message.snippet = "Type '\"" + key + "\"' is not assignable";

  const std::vector<std::pair<Violation, std::string>> cases = {
      {violation("as-any-cast", "const k = \"" + key + "\" as any;"), "const k = \"sk_live_************5678\" as any;"},
      {violation("live-secret-literal", "const k = \"" + key + "\";"), "const k = \"sk_live_************5678\";"},
      // A cut key is still the key the line holds: nothing after its prefix shows.
      {violation("as-any-cast", cut_line(3)), "x = \"" + std::string(74, 'p') + "sk_live_***"},
      {violation("as-any-cast", cut_line(12)), "x = \"" + std::string(65, 'p') + "sk_live_************"},
      {violation("as-any-cast", cut_line(3, "é")), "x = \"" + pad(74, "é") + "sk_live_***"},
      {message, "Type '\"sk_live_************5678\"' is not assignable"},
  };
  for (const auto& [v, shown] : cases) {
    SCOPED_TRACE(v.lineText);
    const std::string report = render_report({v}, CandidateMode::File, 0);
    EXPECT_EQ(shown_snippets(report), std::vector<std::string>{shown});
    EXPECT_EQ(report.find("abcdefgh"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrane
