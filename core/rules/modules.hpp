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

// The regex rule that reports the same fault as the structural rule `id` (the regex
// finding on the same line is then left out), or empty.
std::string_view regex_twin_of(std::string_view id);

// Test files: "*.test.*", "*.spec.*", and anything below a "__tests__" directory.
bool is_test_path(std::string_view path);

}  // namespace kestrane::rules
