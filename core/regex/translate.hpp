#pragma once
// Rewrites from the packs' dialect (and from globs) into PCRE2 syntax.
#include <string>
#include <string_view>

namespace kestrane::regex {

// "**/" may be empty, "**" spans separators, "*" stays inside one component; "?" is
// passed through as a quantifier. The result is anchored at both ends.
std::string translate_glob(std::string_view glob);

}  // namespace kestrane::regex
