#pragma once
// The `stats` dashboard: incidents grouped by one dimension (rule, model, project, ...),
// as a plain-text table or pretty JSON.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stats/commits.hpp"
#include "core/stats/record.hpp"

namespace kestrane::stats {

// Every dimension name in the order the usage complaint lists them.
inline constexpr std::string_view kDimensions = "rule|model|project|author|severity|engine|category";

bool is_dimension(std::string_view name);

struct Group {
  std::string key{};  // "unknown" when the row lacks the field
  std::uint64_t count = 0;
  std::optional<std::string> lastSeen{}, firstSeen{};
};

struct Section {
  std::string by{};
  std::vector<Group> groups{};  // count descending, then key in byte order
  std::uint64_t total = 0;
  std::optional<std::string> lastSeen{}, firstSeen{};
};

// The sections count violations; the dashboard's total counts incidents (blocked commit
// attempts) when `commits` is known, and its text and JSON carry the commit summary.
struct Dashboard {
  std::vector<Section> sections{};
  std::uint64_t total = 0;
  std::optional<std::string> lastSeen{}, firstSeen{};
  std::optional<CommitSummary> commits{};
};

// `since` is a lower bound compared byte-wise with each row's "ts"; rows without a
// "ts" are dropped once it is given, and so are lines that are not violations (a clean
// commit's). Error: "unknown dimension: <by>".
std::expected<Section, std::string> group_rows(const std::vector<Row>& rows, std::string_view by = "rule",
                                               const std::optional<std::string>& since = std::nullopt);

// Sections by rule, model, project and author, and the commit summary (undone blocks
// looked up through `ledger` when given).
std::expected<Dashboard, std::string> build_dashboard(const std::vector<Row>& rows,
                                                      const std::optional<std::string>& since = std::nullopt,
                                                      const LedgerLookup& ledger = {});
// Error: "dashboard requires at least one section".
std::expected<Dashboard, std::string> assemble_dashboard(std::vector<Section> sections);

// Text without a final newline, or pretty JSON. In the text, control characters of names
// and times are written as escapes ("\n", "\x1b", "\u009b").
std::string render_section(const Section& section, bool json);
std::string render_dashboard(const Dashboard& dashboard, bool json);

}  // namespace kestrane::stats
