/*
 * Tests the three built-in rule documents (baseline, stack and UX packs) together with the parsers
 * that read such documents. The document tests pin pack names and rule ids, check that every rule
 * is complete and unique across all documents, and compare heavily escaped fields byte for byte.
 * The canary tests compile each rule with the regex engine, proving it matches its canary and
 * misses its negatives. The reader tests feed small inline documents to parse_pack_document and
 * parse_ux_document, pinning which fields are required, how null, empty and unknown values read,
 * and the exact error text for malformed input.
 */
#include "core/rules/packs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/regex/engine.hpp"

namespace kestrane::rules {
namespace {

// Joins a map's keys with ", " in iteration order. The null-optionals test shows that order is
// sorted by name, not the order the document gives.
template <typename Map>
std::string names_of(const Map& map) {
  std::string out;
  for (const auto& [name, value] : map) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Rule ids in the order the pack holds its rules. The expectations below show this is document
// order.
std::vector<std::string> ids_of(const std::vector<Pattern>& rules) {
  std::vector<std::string> ids;
  for (const auto& rule : rules) ids.push_back(rule.id);
  return ids;
}

// Every rule of the three built-in documents, with the document it came from.
std::vector<std::pair<std::string, Pattern>> all_built_in_rules() {
  // Tags each rule with "baseline:", "stack:" or "ux:" plus its pack name, so SCOPED_TRACE can say
  // where a failing rule came from. UX packs contribute only their regex rules; their astIds are
  // names, not patterns.
  std::vector<std::pair<std::string, Pattern>> out;
  for (const auto& [name, rules] : read_baseline_packs())
    for (const auto& rule : rules) out.emplace_back("baseline:" + name, rule);
  for (const auto& [name, rules] : read_stack_packs())
    for (const auto& rule : rules) out.emplace_back("stack:" + name, rule);
  for (const auto& [name, pack] : read_ux_packs())
    for (const auto& rule : pack.regex) out.emplace_back("ux:" + name, rule);
  return out;
}

TEST(PackDocuments, BaselinePacksHoldTheirRulesInDocumentOrder) {
  const PackMap packs = read_baseline_packs();
  // Pack names come back sorted, even though the rules inside each pack keep document order.
  EXPECT_EQ(names_of(packs),
            "as-any, eval-ban, kv-ban, live-secrets, no-stubs, pii-logs, raw-hex, sql-safety, "
            "ts-suppress, weak-hash");
  // The expected rule ids for each pack, in order. Index 1 of raw-hex is raw-px-spacing, which the
  // escaping test reads by position.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"no-stubs", {"no-stubs-placeholder"}},
      {"ts-suppress", {"ts-suppress-added"}},
      {"as-any", {"as-any-cast"}},
      {"raw-hex", {"raw-hex-color", "raw-px-spacing", "raw-rgb-color"}},
      {"kv-ban", {"kv-binding-usage"}},
      {"live-secrets", {"live-secret-literal"}},
      {"eval-ban", {"eval-dynamic-code"}},
      {"pii-logs", {"pii-in-logs"}},
      {"weak-hash", {"weak-hash-algorithm"}},
      {"sql-safety", {"sql-for-update-aggregate"}},
  };
  // at throws for a missing pack, so a missing pack fails the test rather than comparing against
  // nothing.
  for (const auto& [pack, ids] : expected) EXPECT_EQ(ids_of(packs.at(pack)), ids) << pack;
}

TEST(PackDocuments, StackDocumentHoldsTheCloudflarePack) {
  const PackMap packs = read_stack_packs();
  EXPECT_EQ(names_of(packs), "cloudflare");
  EXPECT_EQ(ids_of(packs.at("cloudflare")),
            (std::vector<std::string>{"cf-env-spread-secrets", "waituntil-bare-method-ref", "process-env-access",
                                      "cf-getCloudflareContext-banned", "hono-env-direct-access"}));
}

TEST(PackDocuments, UxSubModulesCarrySeverityAstIdsAndRules) {
  const UxMap ux = read_ux_packs();
  EXPECT_EQ(names_of(ux), "a11y, advisory, cls, feedback, taste");
  struct Expected {
    std::string name, severity;
    std::vector<std::string> astIds, regex;
  };
  // A UX module may carry AST ids only (cls, feedback), regex rules only (taste), or both (a11y,
  // advisory).
  const std::vector<Expected> table = {
      {"a11y",
       "high",
       {"ux-div-onclick", "ux-anchor-no-href", "ux-img-no-alt", "ux-button-no-type"},
       {"ux-positive-tabindex"}},
      {"cls", "high", {"ux-img-no-dimensions", "ux-media-no-dimensions"}, {}},
      {"feedback", "high", {"ux-async-onclick-no-disable"}, {}},
      {"taste",
       "medium",
       {},
       {"ux-emoji-in-ui", "ux-trusted-by-cliche", "ux-lorem-ipsum", "ux-robotic-microcopy", "ux-heavy-drop-shadow",
        "ux-linear-easing", "ux-long-motion"}},
      {"advisory", "medium", {"ux-modal-no-close"}, {"ux-list-index-key", "ux-url-state-not-synced"}},
  };
  for (const auto& want : table) {
    const UxPack& pack = ux.at(want.name);
    EXPECT_EQ(pack.defaultSeverity, want.severity) << want.name;
    EXPECT_EQ(pack.astIds, want.astIds) << want.name;
    EXPECT_EQ(ids_of(pack.regex), want.regex) << want.name;
  }
}

TEST(PackDocuments, EveryBuiltInRuleIsCompleteAndUnique) {
  std::set<std::string> seen;
  const std::set<std::string> severities = {"critical", "high", "medium"};
  const std::set<std::string> categories = {"convention", "security", "boundary"};
  // Only regex rules are checked here. Ids must be unique across all three documents, not just
  // within one pack.
  for (const auto& [origin, rule] : all_built_in_rules()) {
    SCOPED_TRACE(origin + " " + rule.id);
    EXPECT_TRUE(seen.insert(rule.id).second) << "id given twice";
    EXPECT_TRUE(severities.contains(rule.severity));
    EXPECT_FALSE(rule.pattern.empty());
    EXPECT_FALSE(rule.resolution.empty());
    EXPECT_TRUE(rule.title && !rule.title->empty());
    EXPECT_TRUE(rule.description && !rule.description->empty());
    EXPECT_TRUE(rule.category && categories.contains(*rule.category));
    EXPECT_TRUE(rule.canary && !rule.canary->empty());
    // No built-in rule sets minFiles, though the reader accepts it, as the null-optionals test
    // shows.
    EXPECT_FALSE(rule.minFiles.has_value());
  }
  // 27 = 12 baseline rules (nine one-rule packs plus three in raw-hex) + 5 stack rules + 10 UX
  // regex rules (1 + 7 + 2).
  EXPECT_EQ(seen.size(), 27u);
}

// A selection of fields checked byte for byte, where escaping in the documents is
// easy to get wrong.
TEST(PackDocuments, EscapedTextsReadBackExactly) {
  const PackMap baseline = read_baseline_packs();
  const PackMap stack = read_stack_packs();
  const UxMap ux = read_ux_packs();
  // The raw string is exactly what the document must hand to the regex engine, with every
  // backslash kept.
  const Pattern& px = baseline.at("raw-hex")[1];
  EXPECT_EQ(
      px.pattern,
      R"(\b(?:margin|padding|inset|gap|row-?[Gg]ap|column-?[Gg]ap|grid-?[Gg]ap|scroll-?[Mm]argin|scroll-?[Pp]adding|margin[A-Z-][-A-Za-z]*|padding[A-Z-][-A-Za-z]*|inset[A-Z-][-A-Za-z]*)["']?\s*:\s*[^;,}\n]*?\b\d{2,}px\b|(?:^|[\s"'`])-?(?:[pm][xytblrse]?|gap(?:-[xy])?|space-[xy]|inset(?:-[xy])?|scroll-[pm][xytblrse]?)-\[\d{2,}px\])");
  EXPECT_EQ(px.excludeGlobs, (std::vector<std::string>{"**/tokens.css", "**/tokens/**", "**/*.stories.*"}));
  // back() reads the last negative canary; the -> assumes the optional is present for this rule.
  EXPECT_EQ(px.negativeCanary->back(), R"(background: linear-gradient(red 20px, blue 40px);)");
  const Pattern& wait_until = stack.at("cloudflare")[1];
  // Index 1 of the stack pack is waituntil-bare-method-ref. Its lookarounds need the backslashes
  // and brackets to survive unescaped.
  EXPECT_EQ(wait_until.pattern, R"((?<!\?)\.waitUntil(?!\s*[(.?\[]|\s*===|\s*!==|\s*\)))");
  EXPECT_FALSE(wait_until.flags.has_value());
  // Index 4 is hono-env-direct-access, the one rule here that limits itself with include globs and
  // sets no excludes.
  const Pattern& hono = stack.at("cloudflare")[4];
  EXPECT_EQ(hono.includeGlobs->size(), 4u);
  EXPECT_FALSE(hono.excludeGlobs.has_value());
  const Pattern& emoji = ux.at("taste").regex[0];
  EXPECT_EQ(emoji.flags, "u");
  EXPECT_EQ(emoji.pattern, R"([\u{1F300}-\u{1FAFF}]|[\u{2600}-\u{26FF}]|[\u{2700}-\u{27BF}])");
  EXPECT_EQ(emoji.canary, "const label = \"\U0001F680 Launch\";");
  const Pattern& microcopy = ux.at("taste").regex[3];
  // The em dash must read back as the single character U+2014, not as an escape sequence.
  EXPECT_EQ(microcopy.resolution,
            "Write what the action does: \"Save changes\", \"Send invite\" \u2014 not \"Submit Data\".");
  const Pattern& secret = baseline.at("live-secrets")[0];
  EXPECT_EQ(secret.canary, "const key = \"sk_live_aaaaaaaaaaaa\";");
}

// Needs the real regex engine: proves every built-in rule fires on its canary and
// stays quiet on its negative canaries.
TEST(PackCanaries, EveryBuiltInRuleMatchesItsCanaryAndNotItsNegatives) {
  // ASSERT inside the loop returns from the whole test, so one uncompilable rule hides any
  // failures in the rules after it.
  for (const auto& [origin, rule] : all_built_in_rules()) {
    SCOPED_TRACE(origin + " " + rule.id);
    auto compiled = regex::compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    ASSERT_TRUE(rule.canary.has_value());
    EXPECT_TRUE(compiled->matches(*rule.canary)) << *rule.canary;
    // A rule without negative canaries is treated as having an empty list.
    for (const auto& negative : rule.negativeCanary.value_or(std::vector<std::string>{}))
      EXPECT_FALSE(compiled->matches(negative)) << negative;
  }
}

// Each prefix needs a minimum run after it. For example, sk_live_ fires with 8 characters but not
// with 7, and whsec_ fires with 10 digits but not with 7.
TEST(PackCanaries, LiveSecretPrefixesNeedTheirMinimumRun) {
  const Pattern rule = read_baseline_packs().at("live-secrets")[0];
  auto compiled = regex::compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
  ASSERT_TRUE(compiled.has_value()) << compiled.error();
  const std::string google_30(30, 'x');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"sk_live_abcd1234", true},
      {"sk_live_abcd123", false},
      {"pk_live_ABCDEFGH", true},
      {"whsec_0123456789", true},
      {"whsec_0123456", false},
      {"AIza" + google_30, true},
      {"AIza" + google_30.substr(1), false},
      {"AIza" + std::string(15, '_') + std::string(15, '-'), true},
      {"sk_test_abcdefghijkl", false},
  };
  for (const auto& [line, fires] : cases) EXPECT_EQ(compiled->matches(line), fires) << line;
}

TEST(PackReader, RuleWithOnlyRequiredFieldsLeavesTheRestAbsent) {
  // Only id, severity, pattern and resolution are given, which the malformed cases show to be the
  // required set.
  auto packs = parse_pack_document(R"({"p": [{"id": "r", "severity": "high", "pattern": "x", "resolution": "fix"}]})");
  ASSERT_TRUE(packs.has_value()) << packs.error();
  const Pattern& rule = packs->at("p").at(0);
  EXPECT_EQ(rule.id, "r");
  EXPECT_EQ(rule.severity, "high");
  EXPECT_EQ(rule.pattern, "x");
  EXPECT_EQ(rule.resolution, "fix");
  // Optional fields left out come back absent, not empty.
  EXPECT_FALSE(rule.title || rule.description || rule.category || rule.flags || rule.canary);
  EXPECT_FALSE(rule.negativeCanary || rule.includeGlobs || rule.excludeGlobs || rule.minFiles);
}

TEST(PackReader, NullOptionalsEmptyTextsAndUnknownKeysRead) {
  auto packs = parse_pack_document(R"({
    "b": [],
    "a": [{"id": "r", "severity": "", "pattern": "x", "resolution": "fix", "flags": null,
           "excludeGlobs": null, "minFiles": 3, "colour": {"nested": [1, 2]}}]
  })");
  ASSERT_TRUE(packs.has_value()) << packs.error();
  EXPECT_EQ(names_of(*packs), "a, b");
  EXPECT_TRUE(packs->at("b").empty());
  const Pattern& rule = packs->at("a").at(0);
  // An empty severity is accepted at read time; no value check happens here.
  EXPECT_EQ(rule.severity, "");
  // An explicit null reads as absent, the same as an omitted key. The unknown key colour, even
  // with nested content, is skipped without error.
  EXPECT_FALSE(rule.flags.has_value());
  EXPECT_FALSE(rule.excludeGlobs.has_value());
  EXPECT_EQ(rule.minFiles, 3u);
}

TEST(PackReader, RepeatedPackNameKeepsTheLastValue) {
  auto packs = parse_pack_document(R"({
    "p": [{"id": "first", "severity": "high", "pattern": "x", "resolution": "fix"}],
    "p": [{"id": "second", "severity": "high", "pattern": "x", "resolution": "fix"}]
  })");
  ASSERT_TRUE(packs.has_value()) << packs.error();
  // A repeated pack key replaces the whole earlier list rather than merging with it.
  EXPECT_EQ(ids_of(packs->at("p")), std::vector<std::string>{"second"});
}

TEST(PackReader, MalformedPackDocumentsAreRejected) {
  // Each message is asserted verbatim, so the reader's error wording forms part of its contract.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"p": [{"id": "r", "pattern": "x", "resolution": "fix"}]})", "missing field `severity`"},
      {R"({"p": [{"id": "r", "severity": "high", "pattern": "x", "pattern": "y", "resolution": "fix"}]})",
       "duplicate field `pattern`"},
      {R"({"p": [{"id": "r", "severity": 3, "pattern": "x", "resolution": "fix"}]})",
       "invalid type: integer `3`, expected a string"},
      {R"({"p": [{"id": "r", "severity": "high", "pattern": "x", "resolution": "fix", "includeGlobs": "*.ts"}]})",
       "invalid type: string \"*.ts\", expected a sequence"},
      {R"({"p": [{"id": "r", "severity": "high", "pattern": "x", "resolution": "fix", "minFiles": -1}]})",
       "invalid type: integer `-1`, expected u32"},
      {R"({"p": {"id": "r"}})", "invalid type: map, expected a sequence"},
      {R"([])", "invalid type: sequence, expected a map"},
  };
  for (const auto& [text, message] : cases) {
    auto packs = parse_pack_document(text);
    ASSERT_FALSE(packs.has_value()) << text;
    EXPECT_EQ(packs.error(), message) << text;
  }
  // A truncated document is rejected, and its message is deliberately left unchecked.
  EXPECT_FALSE(parse_pack_document(R"({"p": [)").has_value());
}

TEST(PackReader, UxDocumentAcceptsEmptyListsAndRejectsMissingOnes) {
  // Empty astIds and regex lists are valid, as long as all three fields are present.
  auto ux = parse_ux_document(R"({"quiet": {"defaultSeverity": "low", "astIds": [], "regex": []}})");
  ASSERT_TRUE(ux.has_value()) << ux.error();
  EXPECT_EQ(ux->at("quiet").defaultSeverity, "low");
  EXPECT_TRUE(ux->at("quiet").astIds.empty());
  EXPECT_TRUE(ux->at("quiet").regex.empty());

  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"m": {"astIds": [], "regex": []}})", "missing field `defaultSeverity`"},
      {R"({"m": {"defaultSeverity": "low", "regex": []}})", "missing field `astIds`"},
      {R"({"m": {"defaultSeverity": "low", "astIds": []}})", "missing field `regex`"},
      {R"({"m": {"defaultSeverity": "low", "astIds": [], "astIds": [], "regex": []}})", "duplicate field `astIds`"},
      {R"({"m": {"defaultSeverity": "low", "astIds": [], "regex": [{"id": "r"}]}})", "missing field `severity`"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_ux_document(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
}

}  // namespace
}  // namespace kestrane::rules
