/*
 * Maps each FixedPattern to its compiled expression and copies the engine's match into the audit's
 * own RegexMatch. All three expressions are function-local statics, compiled together on the first
 * call of find_fixed.
 */
#include "core/audit/fixed_regex.hpp"

#include "core/regex/engine.hpp"
#include "core/util/fault.hpp"

namespace kestrane::audit {
namespace {

const regex::Expression& expression_for(FixedPattern pattern) {
  // The patterns are constants, so a compile failure is an internal fault rather than a result the
  // caller handles.
  static const auto compile = [](std::string_view text) {
    auto expression = regex::Expression::compile(text);
    if (!expression) util::internal_fault("audit expression does not compile: " + expression.error());
    return std::move(*expression);
  };
  static const regex::Expression function_token = compile(R"(\bfunction\b|=>)");
  static const regex::Expression declaration =
      compile(R"(^(export\s+)?(const|let|var|function|async function|class|type|interface|enum)\b)");
  static const regex::Expression barrel = compile(R"(^export\s+(\*|\{[^}]*\})\s+from\s)");
  switch (pattern) {
    case FixedPattern::FunctionToken: return function_token;
    case FixedPattern::Declaration: return declaration;
    case FixedPattern::Barrel: return barrel;
  }
  // Only reached for a value outside the enum's three cases.
  return function_token;
}

}  // namespace

std::optional<RegexMatch> find_fixed(FixedPattern pattern, std::string_view text, std::size_t offset) {
  auto found = expression_for(pattern).find(text, offset);
  if (!found) return std::nullopt;
  return RegexMatch{.start = found->start, .end = found->end, .group1 = found->group1};
}

}  // namespace kestrane::audit
