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

}  // namespace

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
