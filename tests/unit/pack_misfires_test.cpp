// The pack rules that misfired on real commits, run through the gate's scan over lines
// taken from those commits (and the stand-ins they must still catch). Test files get the
// secret rule and nothing else.
#include <gtest/gtest.h>

#include <set>

#include "core/gate/regex_rules.hpp"
#include "core/rules/resolve.hpp"
#include "tests/support/map_content.hpp"

namespace kestrane {
namespace {

// Resolves the named packs as the baseline of a selection, passing paths that do not exist for the
// two directories resolve_rules takes. A failed resolution is reported and yields no rules, so
// every expectation that a rule fires then fails too.
std::vector<rules::Pattern> packs(const std::vector<std::string>& names) {
  rules::RuleSelection selection;
  selection.baseline = names;
  auto resolved = rules::resolve_rules(selection, "/nonexistent/.kestrane", "/nonexistent");
  EXPECT_TRUE(resolved.has_value()) << resolved.error();
  return resolved ? resolved->rules : std::vector<rules::Pattern>{};
}

// The ids that fire on `line` in a file at `path`.
std::set<std::string> fired(const std::vector<rules::Pattern>& rules, const std::string& line,
                            const std::string& path = "src/a.tsx") {
  // The only file is the one line plus a newline, held in memory under the given path, so the scan
  // sees exactly one complete line.
  test::MapContent content(std::map<std::string, std::string>{{path, line + "\n"}});
  std::vector<std::string> notes;
  std::set<std::string> ids;
  // Runs the gate's regex scan in staged mode over that single path. Notes are collected and
  // dropped, and the set folds repeated hits of one rule into one id.
  for (const auto& v : run_regex_rules(rules, {path}, CandidateMode::Staged, content, notes)) ids.insert(v.ruleId);
  return ids;
}

// One probe line, with whether the rule under test must fire on it.
struct Line {
  std::string text;
  bool fires;
};

// Resolves the packs once per test, then scans each line alone at the default path src/a.tsx. A
// failure message names the rule id and the offending text.
void expect_lines(const std::string& id, const std::vector<std::string>& pack, const std::vector<Line>& lines) {
  const auto rules = packs(pack);
  for (const auto& [text, fires] : lines) EXPECT_EQ(fired(rules, text).contains(id), fires) << id << ": " << text;
}

// The rule fires on spacing properties and on bracketed utility classes whose px value has two or
// more digits. The last line shows a one-digit value such as 4px staying quiet, while width,
// height, font size, radius and gradient stops never fire.
TEST(PackMisfires, RawPxSpacingOnlyInSpacingProperties) {
  expect_lines("raw-px-spacing", {"raw-hex"},
               {
                   {"  margin: 16px;", true},
                   {"  padding: 0 24px;", true},
                   {"<div style={{ marginTop: \"12px\" }}>", true},
                   {"    paddingLeft: '20px',", true},
                   {"  gap: 12px;", true},
                   {"  row-gap: 10px;", true},
                   {"  margin-inline-start: 32px;", true},
                   {"<div className=\"p-[12px] mt-4\">", true},
                   {"<div className=\"mt-[20px]\">", true},
                   {"<div className='gap-x-[14px]'>", true},
                   // icon sizes and gradient stops, as the real hits were
                   {"<svg width=\"16px\" height=\"16px\" viewBox=\"0 0 16 16\">", false},
                   {"  const style = { width: \"16px\", height: \"16px\" };", false},
                   {"  background: linear-gradient(90deg, #0000 20px, #000 40px);", false},
                   {"  font-size: 14px;", false},
                   {"  border-radius: 12px;", false},
                   {"<img className=\"w-[24px] h-[24px]\" />", false},
                   {"  padding: 4px;", false},
               });
}

// Code that names a KV type or reads an env KV binding fires. A line comment, a block-comment
// continuation, a block comment, and a comment trailing code all stay quiet, even though each one
// mentions KV.
TEST(PackMisfires, KvBindingOnlyInCode) {
  expect_lines("kv-binding-usage", {"kv-ban"},
               {
                   {"export interface Env { SESSIONS: KVNamespace }", true},
                   {"  const v = await env.KV.get(key);", true},
                   {"  const cached = await env.CACHE_KV.get(id);", true},
                   {"// KVNamespace is eventually consistent; see the storage notes.", false},
                   {"   * Unlike env.KV, a Durable Object reads its own writes.", false},
                   {"/* KV_NAMESPACE bindings were removed in #412 */", false},
                   {"const store = durable; // moved off env.KV", false},
               });
}

// Marker phrases fire whether they sit in a comment or in a thrown message. The phrase "for now"
// fires only beside a stub word, so it is quiet when it appears alone, in prose about behaviour,
// or inside an identifier.
TEST(PackMisfires, StubMarkersNotProseAboutBehaviour) {
  expect_lines("no-stubs-placeholder", {"no-stubs"},
               {
                   {"  // For now, just return an empty array", true},
                   {"  return []; // placeholder for now", true},
                   {"  // Mock data for now", true},
                   {"  const users = MOCK_USERS; // hardcoded for now", true},
                   {"  // TODO: implement pagination", true},
                   {"  // In a real app this would call the billing API", true},
                   {"  throw new Error(\"Not implemented\");", true},
                   // prose about behaviour, as the real hits were
                   {"  // Only GET and HEAD are supported for now.", false},
                   {"  // Keep the old header for now; clients still send it (#1234).", false},
                   {"  // This works for now because the list is short.", false},
                   {"  // for now", false},
                   {"  const forNow = true;", false},
               });
}

// A bare eval call, eval called on window, and the Function constructor fire. The same name called
// on another object does not fire, nor does a longer method name, nor a mention inside a comment.
TEST(PackMisfires, EvalNotAMethodOfAnotherObjectNorInComments) {
  expect_lines("eval-dynamic-code", {"eval-ban"},
               {
                   {"const r = eval(code);", true},
                   {"const r = window.eval(code);", true},
                   {"const f = new Function(\"a\", body);", true},
                   {"await redis.eval(script, 1, key);", false},
                   {"const r = await page.evaluate(() => 1);", false},
                   // comments about eval, as the real hits in jest's source-map code were
                   {"  // Most eval() calls are in this format", false},
                   {"      // passed to eval() ending in \"//# sourceURL=...\" will return the source file", false},
               });
}

TEST(PackMisfires, TestFilesGetTheSecretRuleOnly) {
  const auto rules = packs({"no-stubs", "as-any", "live-secrets", "eval-ban"});
  const std::string line = "const k = \"sk_live_abcdefghijkl1234\" as any; eval(k); // TODO: implement";
  // In an ordinary source file, all four rule ids fire.
  EXPECT_EQ(fired(rules, line, "src/a.ts"),
            (std::set<std::string>{"as-any-cast", "eval-dynamic-code", "live-secret-literal", "no-stubs-placeholder"}));
  // Each path is a test file by a different cue: a .test or .spec infix, a __tests__ directory, or
  // another extension such as .mts. In each of them, only the secret rule survives.
  for (const std::string test : {"src/a.test.ts", "src/a.spec.tsx", "src/__tests__/a.ts", "src/b.test.mts"})
    EXPECT_EQ(fired(rules, line, test), std::set<std::string>{"live-secret-literal"}) << test;
}

}  // namespace
}  // namespace kestrane
