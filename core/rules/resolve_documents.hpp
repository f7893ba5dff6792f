#pragma once
// Resolution against given pack documents instead of the embedded ones; lets tests
// exercise overrides and rejected rules that the built-in packs never contain.
#include <expected>
#include <string>

#include "core/rules/packs.hpp"
#include "core/rules/resolve.hpp"

namespace kestrane::rules {

struct PackDocuments {
  PackMap baseline;
  PackMap stack;
  UxMap ux;
};

std::expected<ResolvedRules, std::string> resolve_rules_with(const PackDocuments& documents,
                                                             const RuleSelection& selection,
                                                             const std::string& configDir, const std::string& root,
                                                             const std::string& toolRoot = {});

}  // namespace kestrane::rules
