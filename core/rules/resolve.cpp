// Placeholder until rule resolution lands.
#include "core/rules/resolve.hpp"

namespace kestrane::rules {
std::expected<ResolvedRules, std::string> resolve_rules(const RuleSelection&, const std::string&, const std::string& root) {
  ResolvedRules r;
  r.astRuleDirs.push_back(root + "/rules/baseline/ast");
  r.fixtureDirs.push_back(root + "/rules/baseline/fixtures");
  return r;
}
}  // namespace kestrane::rules
