#pragma once
// The boxed, coloured gate report and the warning line.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/gate/candidates.hpp"
#include "core/ledger/ratchet.hpp"
#include "core/rules/violation.hpp"

namespace kestrane {

// "⚠ KESTRANE: " + text + "\n"
void write_warning(std::ostream& stream, std::string_view text);

// The whole report for the blocking violations (sorted here), with `baselined`
// pre-existing violations mentioned when non-zero. Every shown snippet is masked,
// whatever rule reported it; the violations themselves (and so their hashes) keep
// the real text. Without `colour`, the same text without escape sequences. Each file
// and rule in `excess` gets a line saying how many the baseline expected.
std::string render_report(std::vector<Violation> blocking, CandidateMode mode, std::size_t baselined,
                          bool colour = true, const std::vector<ledger::RatchetExcess>& excess = {});

// The short section of findings that do not block: a headline, then one line per
// finding in report order (at most ten, then how many more), masked like the report.
std::string render_advisories(std::vector<Violation> advisory, bool colour = true);

// The report's order: stably by engine ("regex" when empty), then file, then line.
void sort_for_report(std::vector<Violation>& violations);

// The engine's name as reports show it: "regex" when empty.
std::string_view engine_name(const Violation& v);

// The snippet as every report shows it: with the keys on its line masked.
std::string displayed_snippet(const Violation& v);

// What a violation says, for reports that carry a message: the rule's own text when
// the engine knows it, a checker's finding, else the rule id.
std::string violation_message(const Violation& v);

// Each key that the live-secret-literal pattern finds in `text` keeps its fixed prefix
// and last four characters; the rest becomes "*".
std::string mask_secrets(std::string_view text);

}  // namespace kestrane
