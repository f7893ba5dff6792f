// The suppressions reader, and matching against what it read.
#include "core/ledger/suppressions.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int suppressions(const std::uint8_t* data, std::size_t size) {
  const ledger::Suppressions read = ledger::parse_suppressions(std::string(as_text(data, size)));
  // A reported problem must come with no entries, so a half-read file never leaves partial
  // suppressions.
  require(!read.problem || read.entries.empty(), "entries kept beside a problem");
  for (const auto& entry : read.entries) {
    // Each entry becomes a violation built from its own fields, so the matcher runs against the
    // entries it came from.
    Violation v;
    v.ruleId = entry.id;
    v.file = entry.file;
    v.lineText = entry.lineHash;
    (void)ledger::is_suppressed(v, read.entries);
  }
  if (read.problem) (void)ledger::suppressions_warning(*read.problem);
  return 0;
}

}  // namespace kestrane::fuzz
