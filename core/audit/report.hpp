#pragma once
// The audit report record and its two forms: text for the terminal, compact JSON in
// which every section carries its rows as records (numbers as numbers).
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrane::audit {

// One record of a section, its members in the order written.
using Row = nlohmann::ordered_json;

// The version of the JSON form: 2 added "schemaVersion", each section's "id" and "rows".
inline constexpr int kAuditSchemaVersion = 2;

struct AuditSection {
  std::string title{};
  std::vector<std::string> lines{};
  std::string id{};         // the section's name in JSON
  std::vector<Row> rows{};  // the same facts as records, one per row of the section

  // A text line and the record it shows.
  void add(std::string line, Row row) {
    lines.push_back(std::move(line));
    rows.push_back(std::move(row));
  }
};

struct AuditReport {
  std::string header{};
  std::vector<AuditSection> sections{};
  std::vector<std::string> notices{};  // one per section that was not produced, saying why
};

// What a section builder returns: the section, or the notice that replaces it.
using SectionOrNotice = std::variant<AuditSection, std::string>;

// Text without a final newline, or compact JSON ("{}" should serialising fail).
std::string render_report(const AuditReport& report, bool json);

}  // namespace kestrane::audit
