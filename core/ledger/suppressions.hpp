#pragma once
// Human-approved exceptions (suppressions.json).
#include <optional>
#include <string>
#include <vector>

#include "core/rules/violation.hpp"

namespace kestrane::ledger {

struct SuppressionEntry {
  std::string id;
  std::string file;
  std::string lineHash;
};

struct Suppressions {
  std::vector<SuppressionEntry> entries;  // empty whenever `problem` is set
  std::optional<std::string> problem;     // why the file was malformed
};

// Never fails: a missing file is silently empty, a malformed one is empty with a problem.
Suppressions load_suppressions(const std::string& path);
// The same for a file's content (the staged copy).
Suppressions parse_suppressions(const std::string& text);

bool is_suppressed(const Violation& violation, const std::vector<SuppressionEntry>& entries);

// "suppressions.json malformed (<problem>) — treating as EMPTY"
std::string suppressions_warning(const std::string& problem);

}  // namespace kestrane::ledger
