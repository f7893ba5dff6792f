// Placeholder until the pack reader lands.
#include "core/rules/packs.hpp"

namespace kestrane::rules {
PackMap read_baseline_packs() { return {}; }
PackMap read_stack_packs() { return {}; }
UxMap read_ux_packs() { return {}; }
std::expected<PackMap, std::string> parse_pack_document(std::string_view) { return PackMap{}; }
std::expected<UxMap, std::string> parse_ux_document(std::string_view) { return UxMap{}; }
}  // namespace kestrane::rules
