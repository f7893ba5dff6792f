#pragma once
// The built-in structural rule modules: ast-grep rule directories in the tool root that
// the configuration's `[structural]` table switches on, as `[ux]` does the UX rules.
#include <span>
#include <string_view>

namespace kestrane::rules {

struct AstModule {
  std::string_view name;                  // the key in `[structural]`
  std::string_view dir;                   // below the tool root
  bool testsOnly;                         // its rules judge test files only; every other module's never do
  std::span<const std::string_view> ids;  // the rule ids its directory holds
};

// Every built-in module, by name.
std::span<const AstModule> ast_modules();

// The module a rule id belongs to, or null for any other structural rule.
const AstModule* ast_module_of(std::string_view id);

// What a file's text must hold for a module rule to have a chance of matching in it: an
// expression (PCRE2) that finds something in every text the rule matches, a necessary
// condition and never a sufficient one. A file none of whose rules' conditions holds is
// not handed to ast-grep, and a rule no file needs is not loaded.
struct RuleCondition {
  // Words in lower case, in groups ("&" between groups, "|" between the words of a
  // group): every text the rule matches holds a word of each group, in any letter case.
  // Checked first, and much faster than the expression; either may be empty.
  std::string_view words;
  std::string_view expression;
  // A condition read with brackets rather than an expression (rules/rule_conditions).
  enum class Scan : unsigned char {
    None,
    UnassertedTest,  // a call it(...) or test(...) whose second argument holds no assertion word
    SelfComparison,  // expect(x).toBe(x) and the like, expect(true), assert(true)
  };
  Scan scan = Scan::None;
};

// The condition of a module rule; an empty expression (any other id) holds everywhere.
RuleCondition condition_of(std::string_view id);

// The regex rule that reports the same fault as the structural rule `id` (the regex
// finding on the same line is then left out), or empty.
std::string_view regex_twin_of(std::string_view id);

// Test files: "*.test.*", "*.spec.*", and anything below a "__tests__" directory.
bool is_test_path(std::string_view path);

}  // namespace kestrane::rules
