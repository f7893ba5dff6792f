/*
 * Turns pack rules into the regex engine's scan rules, and the scan's hits back into violations.
 * run_regex_rules splits the candidates into source files and test files and calls scan once per
 * group, so findings come back sources first, then tests. On the test pass, only rules that
 * runs_on_tests accepts are kept. Inside scan, origin is kept parallel to scan_rules so that a
 * hit's rule index leads back to the pack rule's severity, category, resolution and title.
 */
#include "core/gate/regex_rules.hpp"

#include <iterator>
#include <memory>

#include "core/gate/candidates.hpp"
#include "core/regex/scan.hpp"

namespace kestrane {

namespace {

// On test files only the secret rules run, and rules whose include globs ask for files
// by name (a stack rule written for tests).
bool runs_on_tests(const rules::Pattern& rule) {
  // Include globs that are present but empty do not count as naming files, so such a rule is still
  // skipped on tests.
  return rule.id == "live-secret-literal" || (rule.includeGlobs && !rule.includeGlobs->empty());
}

std::vector<Violation> scan(const std::vector<rules::Pattern>& rules, const std::vector<std::string>& candidates,
                            CandidateMode mode, bool tests, util::TextSource& content,
                            std::vector<std::string>& notes) {
  std::vector<regex::ScanRule> scan_rules;
  // origin[i] is the pack rule that scan_rules[i] was built from; both are pushed together below,
  // and a skipped rule enters neither, so hit.rule indexes both.
  std::vector<const rules::Pattern*> origin;
  for (const auto& rule : rules) {
    if (tests && !runs_on_tests(rule)) continue;
    // One file can never reach a spread threshold.
    if (mode == CandidateMode::File && rule.minFiles && *rule.minFiles >= 2) continue;
    std::shared_ptr<const regex::CompiledPattern> compiled = rule.compiled;
    // A rule with no precompiled pattern is compiled on every call, with flags defaulting to
    // empty; when compilation yields nothing, the rule is dropped from this scan.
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
    // The snippet is cut from hit.text before the next line moves that text into lineText;
    // swapping the two lines would leave the snippet empty.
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

}  // namespace

std::vector<Violation> run_regex_rules(const std::vector<rules::Pattern>& rules,
                                       const std::vector<std::string>& candidates, CandidateMode mode,
                                       util::TextSource& content, std::vector<std::string>& notes) {
  std::vector<std::string> sources, tests;
  for (const auto& path : candidates) (is_test_file(path) ? tests : sources).push_back(path);
  std::vector<Violation> violations = scan(rules, sources, mode, false, content, notes);
  // With no test files, the second scan is not run at all.
  if (tests.empty()) return violations;
  std::vector<Violation> more = scan(rules, tests, mode, true, content, notes);
  violations.insert(violations.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  return violations;
}

}  // namespace kestrane
