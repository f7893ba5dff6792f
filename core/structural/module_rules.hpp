#pragma once
// The rules of the structural modules that are on, as one run hands them to ast-grep.
// Each rule file of a module holds one TypeScript rule; ast-grep gives a rule one
// language, so a run that scans .tsx files gets the same rule a second time for Tsx,
// named "<id>@tsx" (read back as <id>). Only the rules a run needs are written.
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::structural {

enum class Dialect { TypeScript, Tsx };

// The dialect ast-grep parses a path in: Tsx for ".tsx", TypeScript otherwise.
Dialect dialect_of(std::string_view path);

// Whether ast-grep's Tsx parser reads a TypeScript text as its TypeScript parser does, so
// that a scan can parse it as Tsx and load each rule once. It does unless a "<" stands
// where an operand or a type member may begin and is not surely a list of type
// parameters: an angle-bracket cast (<T>x), a call signature on a line of its own, which
// Tsx takes for JSX. Type parameters that cannot be a cast (<T extends U>, <T,>,
// <const T>) after something on the same line read alike. Strings and comments are not
// told apart: a "<" in them can only make the answer no.
bool parses_as_tsx(std::string_view text);

struct ModuleRule {
  std::string id;
  std::string module;
  bool testsOnly = false;  // the module judges test files only
  std::string text;        // the rule file as written
};

// The rule files (*.yml, *.yaml, in name order) of the module directories `dirs`
// (directory -> module name). A file that cannot be read, or has no "id:" line, fails.
std::expected<std::vector<ModuleRule>, std::string> read_module_rules(const std::map<std::string, std::string>& dirs);

// The rule's text for `dialect`: as written for TypeScript; for Tsx, its top-level
// "language:" line says Tsx and its id gains "@tsx".
std::string rule_text_for(const ModuleRule& rule, Dialect dialect);

// One rule file holding, for each rule in `wanted` (id -> dialects), its text for each
// dialect, as YAML documents.
std::string render_rule_set(const std::vector<ModuleRule>& rules,
                            const std::map<std::string, std::set<Dialect>>& wanted);

}  // namespace kestrane::structural
