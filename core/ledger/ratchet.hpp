#pragma once
// The counted ratchet: the baseline bounds how many violations of each rule each file may
// hold, not which lines hold them. A commit may edit, move or rename baselined lines as
// long as no file holds more violations of a rule than the baseline counts for it; when
// one does, the violations whose hashes the baseline does not hold (the likely culprits)
// block, and the excess is reported with the number the baseline expected.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/ledger/baseline.hpp"
#include "core/rules/violation.hpp"

namespace kestrane::ledger {

// A file and rule whose count rose above the baseline's.
struct RatchetExcess {
  std::string file;
  std::string ruleId;
  std::size_t found = 0;
  std::size_t expected = 0;
};

struct RatchetOutcome {
  std::vector<bool> blocks;  // parallel to the violations given
  std::size_t baselined = 0;
  std::vector<RatchetExcess> excess;  // ordered by file, then rule
};

// The earlier paths of a file whose count exceeds what the baseline holds under its own
// path (renames), most recent first; asked only for a file and rule over their count.
using EarlierPaths = std::function<std::vector<std::string>(const std::string& file)>;

// Never fails. An entry of a file that predates counts (count 0) allows as many
// violations as currently share its hash, at least one.
RatchetOutcome apply_ratchet(const BaselineEntries& entries, const std::vector<Violation>& violations,
                             const EarlierPaths& earlier_paths = {});

// "<rule> in <file>: <found> now, <expected> in the baseline — shown: the line(s) it does not hold"
std::string excess_line(const RatchetExcess& excess);

}  // namespace kestrane::ledger
