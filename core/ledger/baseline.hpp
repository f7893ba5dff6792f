#pragma once
// The ratchet baseline file (baseline.json): line hash -> {ruleId, file, count}.
// Identical violating lines share a hash; since version 2 the file records how many
// there were ("count", written when above 1). A version 1 file (or one without a
// version) never recorded it: its entries say only that the line existed.
#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "core/rules/violation.hpp"

namespace kestrane::ledger {

struct BaselineEntry {
  std::string ruleId;
  std::string file;
  // How many violations share the hash; 0 when the file predates counts, which the
  // ratchet reads as "as many as there are now".
  std::size_t count = 1;
};

// Written into every baseline from now on; earlier readers ignore "version" and "count".
inline constexpr unsigned kBaselineVersion = 2;

using BaselineEntries = std::map<std::string, BaselineEntry>;  // ordered by line hash

enum class BaselineStatus { Loaded, Missing, Malformed };

struct Baseline {
  BaselineEntries entries;  // empty unless Loaded
  BaselineStatus status = BaselineStatus::Missing;
  std::string problem;  // set when Malformed
};

// Never fails.
Baseline load_baseline(const std::string& path);
// The same for a file's content (the staged copy). The file's usual layout is read
// directly; `General` sends every text through the JSON reader, to check the two agree.
enum class BaselineReader { LayoutFirst, General };
Baseline parse_baseline(const std::string& text, BaselineReader reader = BaselineReader::LayoutFirst);

// The exact file layout (two-space indent, entries sorted by hash, final newline;
// "count" after "file" when above 1, a count of 0 written as 1).
std::string render_baseline(const BaselineEntries& entries, const std::string& generated);

// Violations as entries: one per line hash, counting the violations that share it (the
// fields of the last of them).
BaselineEntries baseline_entries(const std::vector<Violation>& violations);

// Both write atomically and return the number of entries written, or an error message.
// Violations with one hash become one entry counting them.
std::expected<std::size_t, std::string> write_baseline(const std::string& path,
                                                       const std::vector<Violation>& violations,
                                                       const std::string& generated);
std::expected<std::size_t, std::string> write_baseline_entries(const std::string& path, const BaselineEntries& entries,
                                                               const std::string& generated);

}  // namespace kestrane::ledger
