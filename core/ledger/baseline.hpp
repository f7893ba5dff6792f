#pragma once
// The ratchet baseline file (baseline.json): line hash -> {ruleId, file}.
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
};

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

// The exact file layout (two-space indent, entries sorted by hash, final newline).
std::string render_baseline(const BaselineEntries& entries, const std::string& generated);

// Both write atomically and return the number of entries written, or an error message.
std::expected<std::size_t, std::string> write_baseline(const std::string& path,
                                                       const std::vector<Violation>& violations,
                                                       const std::string& generated);
std::expected<std::size_t, std::string> write_baseline_entries(const std::string& path, const BaselineEntries& entries,
                                                               const std::string& generated);

}  // namespace kestrane::ledger
