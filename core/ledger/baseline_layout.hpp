#pragma once
// A direct reader for baseline.json as the baseline command writes it. Every commit
// reads the whole baseline (one bad entry voids it), and a general JSON parser spends
// milliseconds on a large one; this reader takes the common layout in one pass and
// leaves everything else to the general reader, which also words every error.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/ledger/baseline.hpp"

namespace kestrane::ledger {

// The entries of `text` when it is a JSON object whose "entries" member maps hashes to
// {"ruleId": ..., "file": ...[, "count": n]} objects or [ruleId, file] pairs, every other
// top-level member being a string or a plain integer, no key repeated, strings without
// \u escapes or control characters. nullopt for anything else (including every malformed
// file): the general reader then decides. What it returns is what the general reader
// returns: entries without "count" hold 0, and `version` is the top-level "version" when
// it is an integer, else 0.
struct BaselineText {
  BaselineEntries entries;
  std::uint64_t version = 0;
};
std::optional<BaselineText> read_baseline_layout(std::string_view text);

// A count as both readers take it: a positive integer below 2^32.
inline constexpr std::uint64_t kMaxBaselineCount = 0xFFFFFFFFu;

}  // namespace kestrane::ledger
