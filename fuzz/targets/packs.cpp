// The rule-pack reader: both document kinds, on the same text.
#include "core/rules/packs.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int packs(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  (void)rules::parse_pack_document(text);
  (void)rules::parse_ux_document(text);
  return 0;
}

}  // namespace kestrane::fuzz
