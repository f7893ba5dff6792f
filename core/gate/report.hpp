#pragma once
// The boxed, coloured gate report and the warning line.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/gate/candidates.hpp"
#include "core/rules/violation.hpp"

namespace kestrane {

// "⚠ KESTRANE: " + text + "\n"
void write_warning(std::ostream& stream, std::string_view text);

// The whole report for the blocking violations (sorted here), with `baselined`
// pre-existing violations mentioned when non-zero. Every shown snippet is masked,
// whatever rule reported it; the violations themselves (and so their hashes) keep
// the real text.
std::string render_report(std::vector<Violation> blocking, CandidateMode mode, std::size_t baselined);

// Each key that the live-secret-literal pattern finds in `text` keeps its fixed prefix
// and last four characters; the rest becomes "*".
std::string mask_secrets(std::string_view text);

}  // namespace kestrane
