#pragma once
// The three built-in pack documents, embedded at build time.
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/pattern.hpp"

namespace kestrane::rules {

using PackMap = std::map<std::string, std::vector<Pattern>>;
using UxMap = std::map<std::string, UxPack>;

// Each read parses the embedded document afresh. A document that does not parse is a
// build defect: the program stops with an internal error (status 101) naming it.
PackMap read_baseline_packs();
PackMap read_stack_packs();
UxMap read_ux_packs();

// Exposed for tests: parse a pack document / UX document from text.
std::expected<PackMap, std::string> parse_pack_document(std::string_view text);
std::expected<UxMap, std::string> parse_ux_document(std::string_view text);

}  // namespace kestrane::rules
