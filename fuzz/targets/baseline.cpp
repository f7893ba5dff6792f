// The baseline reader. It agrees with the general JSON reader, and what it loads must
// survive being written and read again.
#include "core/ledger/baseline.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {
namespace {

bool same(const ledger::BaselineEntries& a, const ledger::BaselineEntries& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || i->second.ruleId != j->second.ruleId || i->second.file != j->second.file ||
        i->second.count != j->second.count)
      return false;
  return true;
}

}  // namespace

int baseline(const std::uint8_t* data, std::size_t size) {
  const std::string text(as_text(data, size));
  const ledger::Baseline read = ledger::parse_baseline(text);
  const ledger::Baseline general = ledger::parse_baseline(text, ledger::BaselineReader::General);
  require(read.status == general.status && read.problem == general.problem && same(read.entries, general.entries),
          "the layout reader and the JSON reader disagree");
  if (read.status != ledger::BaselineStatus::Loaded) {
    require(read.entries.empty(), "entries kept in a baseline that did not load");
    return 0;
  }
  const ledger::Baseline again =
      ledger::parse_baseline(ledger::render_baseline(read.entries, "2026-01-01T00:00:00.000Z"));
  require(again.status == ledger::BaselineStatus::Loaded, "a rendered baseline does not load");
  // Written entries are counted: a count of 0 (not recorded) is written as one.
  ledger::BaselineEntries expected = read.entries;
  for (auto& [hash, entry] : expected)
    if (entry.count == 0) entry.count = 1;
  require(same(expected, again.entries), "a rendered baseline reads back different");
  return 0;
}

}  // namespace kestrane::fuzz
