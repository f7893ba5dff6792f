#pragma once
// A direct reader for baseline.json as the baseline command writes it. Every commit
// reads the whole baseline (one bad entry voids it), and a general JSON parser spends
// milliseconds on a large one; this reader takes the common layout in one pass and
// leaves everything else to the general reader, which also words every error.
#include <optional>
#include <string_view>

#include "core/ledger/baseline.hpp"

namespace kestrane::ledger {

// The entries of `text` when it is a JSON object whose "entries" member maps hashes to
// {"ruleId": ..., "file": ...} objects or [ruleId, file] pairs, every other top-level
// member being a string or a plain integer, no key repeated, strings without \u escapes
// or control characters. nullopt for anything else (including every malformed file):
// the general reader then decides. What it returns is what the general reader returns.
std::optional<BaselineEntries> read_baseline_layout(std::string_view text);

}  // namespace kestrane::ledger
