#include "core/rules/modules.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kestrane::rules {
namespace {

constexpr std::string_view kTypes[] = {"type-escape-any", "type-escape-double-cast", "type-escape-suppression"};
constexpr std::string_view kErrors[] = {"swallowed-error-empty-catch", "swallowed-error-log-only",
                                        "swallowed-error-promise-catch"};
constexpr std::string_view kStubs[] = {"stub-not-implemented", "stub-empty-export", "stub-placeholder-return"};
constexpr std::string_view kDynamic[] = {"dynamic-code-eval", "dynamic-code-string-timer"};
constexpr std::string_view kSecurity[] = {"weak-hash", "sensitive-log"};
constexpr std::string_view kTests[] = {"test-skipped-or-focused", "test-tautology", "test-no-assertion"};

constexpr std::array kModules{
    AstModule{"dynamic-code", "rules/dynamic-code/ast", false, kDynamic},
    AstModule{"errors", "rules/errors/ast", false, kErrors},
    AstModule{"security", "rules/security/ast", false, kSecurity},
    AstModule{"stubs", "rules/stubs/ast", false, kStubs},
    AstModule{"tests", "rules/tests/ast", true, kTests},
    AstModule{"types", "rules/types/ast", false, kTypes},
};

constexpr std::pair<std::string_view, std::string_view> kRegexTwins[] = {
    {"type-escape-any", "as-any-cast"},
    {"type-escape-suppression", "ts-suppress-added"},
    {"stub-not-implemented", "no-stubs-placeholder"},
    {"stub-placeholder-return", "no-stubs-placeholder"},
    {"dynamic-code-eval", "eval-dynamic-code"},
    {"weak-hash", "weak-hash-algorithm"},
    {"sensitive-log", "pii-in-logs"},
};

// Each one is wider than what its rule asks for: every literal the rule's patterns and
// expressions require, with any spacing (PCRE2, Unicode-aware like ast-grep's), after
// the words that every match holds (found first, quickly).
constexpr std::pair<std::string_view, RuleCondition> kConditions[] = {
    // "any" where a type begins: after ":", "<", ",", "|", "&", "(", "[", "{", "=", "?",
    // ">" (=>), "..." or a word such as "as" or "extends", with white space or comments
    // between; not in prose ("for any reason").
    {"type-escape-any",
     {"any", R"((?:[:<,|&(\[{=?>]|\.\.\.|\b(?:as|extends|keyof|readonly|satisfies|is|typeof|infer|unique)\b))"
             R"((?>\s++|//[^\n]*+|/\*(?>[^*]++|\*(?!/))*+\*/)*+any\b)"}},
    // "as" then "unknown", with white space or comments between.
    {"type-escape-double-cast", {"unknown", R"(\bas(?>\s++|//[^\n]*+|/\*(?>[^*]++|\*(?!/))*+\*/)*+unknown\b)"}},
    {"type-escape-suppression", {"@ts-|eslint-disable", R"(@ts-(?:ignore|nocheck|expect-error)|eslint-disable)"}},
    {"swallowed-error-empty-catch", {"catch", R"(\bcatch\b)"}},
    {"swallowed-error-log-only", {"catch", R"(\bcatch\b)"}},
    {"swallowed-error-promise-catch", {"catch", R"(\bcatch\b)"}},
    // "export" and, anywhere, a body of nothing but white space and comments.
    // (Atomic and possessive: a text full of comments must not make it backtrack.)
    {"stub-empty-export", {"export", R"(\{(?>\s++|//[^\n]*+|/\*(?>[^*]++|\*(?!/))*+\*/)*+\})"}},
    {"stub-not-implemented", {"implement|todo|stub", R"((?i)implement|\btodo\b|\bstub\b)"}},
    {"stub-placeholder-return",
     {"todo|fixme|placeholder|for now|stub|mock|fake|dummy|hard|implement",
      R"((?i)\b(?:todo|fixme|placeholder|for now|stub(?:bed)?|(?:mock|fake|dummy) (?:data|value|result|response|)"
      R"(implementation)|hard-?coded|not (?:yet )?implemented|implement (?:this|me|later))\b)"}},
    {"dynamic-code-eval", {"eval|function", R"(\b(?:eval|Function)\b)"}},
    {"dynamic-code-string-timer", {"settimeout|setinterval|setimmediate", R"(\bset(?:Timeout|Interval|Immediate)\b)"}},
    // The name quoted as the first argument of createHash, createHmac or digest.
    {"weak-hash",
     {"md2|md4|md5|sha1|sha-1|ripemd",
      R"((?:createHash|createHmac|digest)\s*\(\s*["'`](?i:md[245]|sha-?1|ripemd-?160)["'`])"}},
    // A console or log call, and a sensitive name.
    {"sensitive-log", {"console|log&pass|secret|authorization|api|credential|card|cvv|ssn|mail|token", {}}},
    {"test-skipped-or-focused",
     {"skip|only|todo|xit|xtest|xdescribe|fit|ftest|fdescribe",
      R"(\.\s*(?:skip|only|todo)\b|\b[xf](?:it|test|describe)\b)"}},
    {"test-tautology", {"expect|assert", {}, RuleCondition::Scan::SelfComparison}},
    {"test-no-assertion", {"it|test", {}, RuleCondition::Scan::UnassertedTest}},
};

}  // namespace

RuleCondition condition_of(std::string_view id) {
  for (const auto& [rule, condition] : kConditions)
    if (rule == id) return condition;
  return {};
}

std::span<const AstModule> ast_modules() { return kModules; }

const AstModule* ast_module_of(std::string_view id) {
  for (const auto& module : kModules)
    if (std::ranges::find(module.ids, id) != module.ids.end()) return &module;
  return nullptr;
}

std::string_view regex_twin_of(std::string_view id) {
  for (const auto& [structural, regex] : kRegexTwins)
    if (structural == id) return regex;
  return {};
}

bool is_test_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.find(".test.") != std::string_view::npos || name.find(".spec.") != std::string_view::npos) return true;
  return path.starts_with("__tests__/") || path.find("/__tests__/") != std::string_view::npos;
}

}  // namespace kestrane::rules
