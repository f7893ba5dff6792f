// The text conditions that decide which module rules a scan loads and which files it
// hands over: each must hold wherever its rule can match (a rule left out is a fault
// missed), and rule out ordinary code. That every condition holds where its rule really
// matches, over the fixtures, is checked with ast-grep in tests/e2e/structural_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/regex/engine.hpp"
#include "core/rules/modules.hpp"
#include "core/structural/rule_conditions.hpp"

namespace kestrane::structural {
namespace {

// Ids of every AST module in module order, duplicates kept; the non-UTF-8 case expects this exact
// list back, so results follow the order of the ids passed in.
std::vector<std::string_view> every_module_rule() {
  std::vector<std::string_view> ids;
  for (const auto& module : rules::ast_modules()) ids.insert(ids.end(), module.ids.begin(), module.ids.end());
  return ids;
}

TEST(RuleConditions, EveryModuleRuleHasOneThatIsWellFormed) {
  // Each condition needs words or an expression; words must hold no ASCII capitals because text is
  // matched in any letter case, and a non-empty expression must compile with regex::Expression.
  for (auto id : every_module_rule()) {
    const auto condition = rules::condition_of(id);
    EXPECT_FALSE(condition.words.empty() && condition.expression.empty()) << id;
    for (char c : condition.words) EXPECT_FALSE(c >= 'A' && c <= 'Z') << id << ": words are found in lower case";
    if (condition.expression.empty()) continue;
    auto compiled = regex::Expression::compile(condition.expression);
    EXPECT_TRUE(compiled.has_value()) << id << ": " << (compiled ? "" : compiled.error());
  }
  // ux-div-onclick is given neither words nor an expression.
  EXPECT_TRUE(rules::condition_of("ux-div-onclick").words.empty());
  EXPECT_TRUE(rules::condition_of("ux-div-onclick").expression.empty());
}

// A text and the ids rules_with_a_chance must keep for it, in the order of the ids given.
struct ChanceCase {
  const char* name;
  std::string text;
  std::vector<std::string_view> expected;
};

TEST(RuleConditions, RulesWithAChance) {
  // Near misses rule their rule out: "any" in prose, "unknown" only as a type, "only" in a test
  // title, a hash name that is not the call's argument. Odd spacing, comments between tokens,
  // capitals and the long s, which folds to s, still keep it, and text that is not UTF-8 keeps
  // every rule.
  const std::vector<ChanceCase> cases = {
      {"plain code rules everything out",
       "import { a } from './a'\n\nexport function add(x: number, y: number) {\n  return x + y\n}\n",
       {}},
      {"a cast in odd spacing", "const v = (g as\n  any).c\n", {"type-escape-any"}},
      {"any in every type position",
       "let a: any; f<any>(); g as /* x */ any; type U =\n  | any; type R = () => any; type T = [...any[]];\n",
       {"type-escape-any"}},
      {"any in prose", "// accept any value the caller sends\nconst many = anyOf(list)\n", {}},
      {"a double cast", "const u = x as unknown as User\n", {"type-escape-double-cast"}},
      {"a suppression", "// @ts-expect-error\n", {"type-escape-suppression"}},
      {"any catch",
       "p.then(f).catch(() => null)\n",
       {"swallowed-error-empty-catch", "swallowed-error-log-only", "swallowed-error-promise-catch"}},
      {"an empty exported body with a comment in it",
       "export const f = () => {\n  // later\n  /* } */\n}\n",
       {"stub-empty-export"}},
      {"an empty body but nothing exported", "function f() {}\n", {}},
      {"not implemented, any case", "throw new Error('NOT  IMPLEMENTED')\n", {"stub-not-implemented"}},
      {"a marker", "return [] // for now\n", {"stub-placeholder-return"}},
      {"indirect eval", "(0, eval)(code)\n", {"dynamic-code-eval"}},
      {"a timer", "window.setTimeout('go()', 10)\n", {"dynamic-code-string-timer"}},
      {"a hash name in capitals", "createHash( 'SHA1')\n", {"weak-hash"}},
      {"a hash name that is not the argument", "digest({ name: 'SHA-1' }, data)\n", {}},
      {"a double cast over a comment", "const u = x as /* trust */\n  unknown as User\n", {"type-escape-double-cast"}},
      {"unknown as a type only", "function f(raw: unknown) {}\n", {}},
      {"a logged token", "logger.info({ refreshToken })\n", {"sensitive-log"}},
      {"a secret word but no log call", "const password = read()\n", {}},
      {"a focused test", "describe\n  .only('x', () => {})\n", {"test-skipped-or-focused"}},
      {"xit", "xit('x', () => { expect(a).toBe(1) })\n", {"test-skipped-or-focused"}},
      {"the word only in a title", "it('only adds', () => { expect(add(1)).toBe(1) })\n", {}},
      {"a value compared with itself",
       "it('x', () => {\n  expect(user.name)\n    .toEqual(user.name)\n})\n",
       {"test-tautology"}},
      {"a literal checked for itself", "it('x', () => { expect( true ).toBeTruthy() })\n", {"test-tautology"}},
      {"assert.equal of the same", "test('x', () => { assert.equal(a.b, a.b) })\n", {"test-tautology"}},
      {"a test that asserts nothing", "it('adds', () => {\n  add(1, 2)\n})\n", {"test-no-assertion"}},
      {"words in any letter case, also the long s",
       "eval('x'); // \u017FTUB\n",
       {"dynamic-code-eval", "stub-not-implemented", "stub-placeholder-return"}},
      {"text that is not UTF-8 rules nothing out", "const a = '\xff'\n", every_module_rule()},
  };
  // Whole vectors are compared, so order and duplicates count as well as membership.
  for (const auto& c : cases) EXPECT_EQ(rules_with_a_chance(c.text, every_module_rule()), c.expected) << c.name;
}

// A text and whether the check may find its target there; true means the file is still handed
// over.
struct BodyCase {
  const char* name;
  const char* text;
  bool may;
};

TEST(RuleConditions, UnassertedTests) {
  // The check must find each test callback's own body: brackets in strings, comments, regular
  // expressions and template expressions don't end it, a slash after an operand is division, only
  // it or test calls given a callback count, a nested test is judged alone, and title words or
  // arguments after the callback are not assertions. Brackets that never close give true, as the
  // body's end is unknown.
  const BodyCase cases[] = {
      {"no test at all", "export const a = 1\n", false},
      {"every test asserts", "it('a', () => { expect(f()).toBe(1) })\ntest('b', async () => { assert(g()) })\n", false},
      {"an empty test", "it('a', () => {})\n", true},
      {"an assertion word in the title only", "it('should check the sum', () => {\n  add(1, 2)\n})\n", true},
      {"the next describe's title does not count",
       "it('a', () => {\n  add(1, 2)\n})\ndescribe('checks', () => {\n  it('b', () => expect(1).toBe(1))\n})\n", true},
      {"a closing bracket in a string, a comment and a regular expression",
       "it('a', () => {\n  const s = ')}'\n  // ) }\n  const r = /[)}]\\//g\n  expect(r.test(s)).toBe(true)\n})\n",
       false},
      {"a template with an expression holding braces",
       "it('a', () => {\n  const t = `${ {a: 1}.a } )`\n  expect(t).toBe('1 )')\n})\n", false},
      {"a division is not a regular expression", "it('a', () => {\n  const h = (w) / 2\n  expect(h).toBe(1)\n})\n",
       false},
      {"a method named test is not a test", "if (/x/.test(s)) {}\nconst y = re . test(s)\n", false},
      {"a test without a callback", "test('a')\n", false},
      {"brackets that never close may hide anything", "it('a', () => {\n  expect(1).toBe(1)\n", true},
      {"a test nested in a test is judged by its own body",
       "it('outer', () => {\n  it('inner', () => {})\n  expect(1).toBe(1)\n})\n", true},
      {"a timeout after the callback is not part of it", "it('a', () => { run() }, expectedTimeout)\n", true},
  };
  // A wrong false would drop a file its rule could flag, so each doubtful case must come out true.
  for (const auto& c : cases) EXPECT_EQ(may_hold_unasserted_test(c.text), c.may) << c.name;
}

TEST(RuleConditions, SelfComparisons) {
  // True when expect's one argument equals the matcher's argument once spaces are ignored, when a
  // literal is checked, for assert(true) and assert.ok(true), or for an assert method given one
  // value twice; a call compared with itself is also kept. Other matchers, expect with a message
  // and names merely containing the words give false. A comment inside the brackets, or brackets
  // left open, give true; comment marks in strings are plain text.
  const BodyCase cases[] = {
      {"different values", "expect(sum(1, 2)).toBe(3)\nexpect(a).toEqual(b)\nassert.equal(a, b)\n", false},
      {"the same name", "expect(total).toBe(total)\n", true},
      {"the same member over lines and spaces", "expect( user.name )\n  .toStrictEqual(user . name)\n", true},
      {"a literal", "expect(null).toBeNull()\n", true},
      {"a call checked against itself is left to the rule", "expect(make()).toBe(make())\n", true},
      {"another matcher", "expect(x).toContain(x)\n", false},
      {"expect with a message", "expect(x, 'why').toBe(x)\n", false},
      {"a comment inside may hide anything", "expect(/* a */ b).toBe(c)\n", true},
      {"comment marks in strings are text", "expect(url).toBe('http://a/*')\n", false},
      {"assert(true)", "assert( true )\n", true},
      {"assert.ok(true)", "assert.ok(true, 'always')\n", true},
      {"an assert method given one value twice", "assert.deepStrictEqual(obj, obj)\n", true},
      {"names that only contain the words", "expectation(a).toBe(a)\nmyassert(true)\n", false},
      {"brackets that never close", "expect(a).toBe(\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_hold_self_comparison(c.text), c.may) << c.name;
}

}  // namespace
}  // namespace kestrane::structural
