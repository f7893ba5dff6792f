#pragma once
// The pack rules of a run through the regex engine's scan, as violations.
#include <string>
#include <vector>

#include "core/candidate_mode.hpp"
#include "core/rules/pattern.hpp"
#include "core/rules/violation.hpp"
#include "core/util/text_source.hpp"

namespace kestrane {

// Runs the rules over the candidates (engine "regex"). Never fails; a rule whose pattern
// does not compile is left out. A rule that needs hits in several files is left out of a
// single-file run. On test files only the secret rules (and rules that name the files
// they run on) are applied. The scan's warnings are appended to `notes`.
std::vector<Violation> run_regex_rules(const std::vector<rules::Pattern>& rules,
                                       const std::vector<std::string>& candidates, CandidateMode mode,
                                       util::TextSource& content, std::vector<std::string>& notes);

}  // namespace kestrane
