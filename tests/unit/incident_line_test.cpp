// An incident line is exactly what the JSON writer prints for the record, whatever the
// text holds and whatever the line before it held.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ledger/line_hash.hpp"
#include "core/stats/record.hpp"
#include "core/util/json.hpp"

namespace kestrane::stats {
namespace {

// Builds the expected line by hand through util::Json, with keys in alphabetical order. It writes
// null for an absent author or session id and the fixed "staged" for mode, and the writer must
// match it byte for byte.
std::string reference(const Violation& v, const IncidentRun& run) {
  util::Json record = {
      {"attempt", run.attempt},
      {"author", run.author ? util::Json(*run.author) : util::Json(nullptr)},
      {"category", v.category},
      {"engine", v.engine},
      {"file", v.file},
      {"line", v.line},
      {"lineHash", ledger::line_hash(v)},
      {"mode", "staged"},
      {"model", run.model},
      {"project", run.project},
      {"projectPath", run.projectPath},
      {"ruleId", v.ruleId},
      {"sessionId", run.sessionId ? util::Json(*run.sessionId) : util::Json(nullptr)},
      {"severity", v.severity},
      {"textHash", ledger::suppression_hash(v.lineText)},
      {"ts", run.ts},
  };
  // Compact output plus one line feed, so each incident is exactly one line.
  return util::dump_compact(record) + "\n";
}

// Sets only the fields the cases vary. Category and engine get fixed values, which are overridden
// afterwards for the all-empty violation.
Violation violation(std::string rule, std::string file, std::uint32_t line, std::string severity = "high") {
  Violation v;
  v.ruleId = std::move(rule);
  v.file = std::move(file);
  v.line = line;
  v.severity = std::move(severity);
  v.category = "convention";
  v.engine = "regex";
  return v;
}

TEST(IncidentWriter, PrintsWhatTheJsonWriterPrints) {
  // The second run puts quotes, backslashes, control bytes and invalid UTF-8 (\xFF\xFE) into every
  // text field, so escaping is compared rather than assumed.
  const std::vector<IncidentRun> runs{
      {"opus", std::nullopt, "shop", "/w/shop", "2026-12-14T10:00:00.000Z", "0123abcd", std::nullopt},
      {"gpt \"5\"\\", std::string("sess\n1\x01"), "sh\xC3\xA9p", "/w/\xFF\xFEodd", "2026-12-14T10:00:00.000Z", "a\"b",
       std::string("dev@example.com")},
  };
  // Order matters here: repeated and returning line text checks what the writer keeps between
  // lines. 4294967295 is the largest 32-bit line number, and index 4 is empty in every field.
  std::vector<Violation> violations{
      violation("as-any-cast", "src/a.ts", 1),
      violation("as-any-cast", "src/a.ts", 2),  // the same text again
      violation("as-any-cast", "src/b \"q\".ts", 4294967295u, "critical"),
      violation("as-any-cast", "src/a.ts", 3),  // back to an earlier text
      violation("", "", 0, ""),
      violation("ux-\t\r\x1F", "src/\xE2\x80\xA8\xC3(bad).tsx", 7),
      violation("ux-\t\r\x1F", "src/\xF0\x9F\x98\x80.tsx", 8),
  };
  violations[4].engine = "ast-grep";
  violations[4].category = "";
  for (const auto& run : runs) {
    // One writer per run is reused for every violation, so any state it keeps from line to line is
    // exercised.
    IncidentWriter writer(run);
    for (const auto& v : violations) EXPECT_EQ(writer.line(v), reference(v, run)) << v.file;
  }
}

}  // namespace
}  // namespace kestrane::stats
