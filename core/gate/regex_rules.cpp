#include "core/gate/regex_rules.hpp"

#include <memory>

#include "core/regex/scan.hpp"

namespace kestrane {

std::vector<Violation> run_regex_rules(const std::vector<rules::Pattern>& rules,
                                       const std::vector<std::string>& candidates, CandidateMode mode,
                                       util::TextSource& content, std::vector<std::string>& notes) {
  std::vector<regex::ScanRule> scan_rules;
  std::vector<const rules::Pattern*> origin;
  for (const auto& rule : rules) {
    // One file can never reach a spread threshold.
    if (mode == CandidateMode::File && rule.minFiles && *rule.minFiles >= 2) continue;
    std::shared_ptr<const regex::CompiledPattern> compiled = rule.compiled;
    if (!compiled) {
      auto fresh = regex::compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
      if (!fresh) continue;
      compiled = std::make_shared<const regex::CompiledPattern>(std::move(*fresh));
    }
    scan_rules.push_back(
        regex::ScanRule{rule.id, std::move(compiled), rule.includeGlobs.value_or(std::vector<std::string>{}),
                        rule.excludeGlobs.value_or(std::vector<std::string>{}), rule.minFiles.value_or(1)});
    origin.push_back(&rule);
  }

  std::vector<Violation> violations;
  for (auto& hit : regex::scan_candidates(scan_rules, candidates, content, notes)) {
    const rules::Pattern& rule = *origin[hit.rule];
    Violation v;
    v.ruleId = rule.id;
    v.severity = rule.severity;
    v.category = rule.category.value_or("");
    v.file = std::move(hit.file);
    v.snippet = regex::make_snippet(hit.text);
    v.lineText = std::move(hit.text);
    v.resolution = rule.resolution;
    v.engine = "regex";
    v.line = hit.line;
    v.message = rule.title.value_or(rule.id);
    violations.push_back(std::move(v));
  }
  return violations;
}

}  // namespace kestrane
