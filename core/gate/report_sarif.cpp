/*
 * Renders a gate result as a SARIF log with one run. Its driver lists a reporting descriptor per
 * distinct rule id, and its results point at those descriptors by index. Blocking and advisory
 * violations are sorted into report order and fed through one lambda, which registers each rule in
 * rule_index on first sight, so descriptors and ruleIndex values stay aligned. Changes to the
 * gate's own files are appended last under a fixed rule. path_uri and sarif_level shape each
 * location and level.
 */
#include "core/gate/report_sarif.hpp"

#include <map>

#include "core/gate/report.hpp"
#include "core/ledger/line_hash.hpp"
#include "core/util/json.hpp"

namespace kestrane {

// Works byte by byte: "src/my file.ts" becomes "src/my%20file.ts", and each byte of a multi-byte
// UTF-8 character is encoded on its own with upper-case hex, e.g. 0xC3 gives "%C3".
std::string path_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (unsigned char c : path) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

// Comparisons are exact, so "Critical" or an empty severity falls through to "note".
std::string_view sarif_level(std::string_view severity) {
  if (severity == "critical" || severity == "high") return "error";
  if (severity == "medium") return "warning";
  return "note";
}

std::string render_gate_sarif(const GateResult& result, std::string_view version) {
  std::vector<Violation> blocking = result.blocking;
  sort_for_report(blocking);
  std::vector<Violation> advisory = result.advisory;
  sort_for_report(advisory);

  util::Json rules = util::Json::array();
  std::map<std::string, std::size_t> rule_index;
  util::Json results = util::Json::array();
  auto add = [&](const Violation& v, bool blocks) {
    // A finding that does not block is never an error, whatever its severity.
    const std::string_view level = blocks || sarif_level(v.severity) == "note" ? sarif_level(v.severity) : "warning";
    // The new entry's value is the map's size before insertion, i.e. the next descriptor's
    // position. Rules A, B, A get indices 0, 1, 0. The descriptor's text and level come from the
    // first violation seen with that id, so an advisory first sighting caps its default level too.
    auto [known, added] = rule_index.try_emplace(v.ruleId, rule_index.size());
    if (added) {
      rules.push_back({{"id", v.ruleId},
                       {"shortDescription", {{"text", violation_message(v)}}},
                       {"help", {{"text", v.resolution.empty() ? v.ruleId : v.resolution}}},
                       {"defaultConfiguration", {{"level", level}}},
                       {"properties", {{"engine", engine_name(v)}, {"severity", v.severity}}}});
    }
    // The URI stays relative, with no scheme or base, as path_uri leaves it.
    util::Json location = {{"artifactLocation", {{"uri", path_uri(v.file)}}}};
    // A finding about a whole file (line 0) has no region.
    if (v.line > 0) location["region"] = {{"startLine", v.line}, {"snippet", {{"text", displayed_snippet(v)}}}};
    util::Json locations = util::Json::array();
    locations.push_back({{"physicalLocation", std::move(location)}});
    results.push_back({{"ruleId", v.ruleId},
                       {"ruleIndex", known->second},
                       {"level", level},
                       {"message", {{"text", violation_message(v)}}},
                       {"locations", std::move(locations)},
                       {"partialFingerprints", {{"lineHash/v1", ledger::line_hash(v)}}}});
  };
  for (const auto& v : blocking) add(v, true);
  for (const auto& v : advisory) add(v, false);
  // Unreviewed changes to the gate's own files, one result each under a rule of their own.
  if (!result.gateChanges.empty()) {
    // Taken before the push: one descriptor was pushed per rule_index entry, so the map's size is
    // this descriptor's position.
    const std::size_t index = rule_index.size();
    rules.push_back({{"id", "gate-file-change"},
                     {"shortDescription", {{"text", "change to the gate's own files"}}},
                     {"help", {{"text", "A person must review it; CI may then run with --accept-gate-changes."}}},
                     {"defaultConfiguration", {{"level", "error"}}},
                     {"properties", {{"engine", "gate"}, {"severity", "high"}}}});
    for (const auto& change : result.gateChanges) {
      util::Json location = {{"artifactLocation", {{"uri", path_uri(change.path)}}}};
      util::Json locations = util::Json::array();
      locations.push_back({{"physicalLocation", std::move(location)}});
      // These results carry no region, snippet or fingerprint, only the changed path.
      results.push_back({{"ruleId", "gate-file-change"},
                         {"ruleIndex", index},
                         {"level", "error"},
                         {"message",
                          {{"text", "the branch changes the gate's own file " + change.path + " (" + change.what +
                                        ") — a person must review it"}}},
                         {"locations", std::move(locations)}});
    }
  }
  // The version string is written exactly as the caller passes it.
  util::Json driver = {{"name", "kestrane"}, {"version", version}, {"rules", std::move(rules)}};
  util::Json run = {{"tool", {{"driver", std::move(driver)}}}, {"results", std::move(results)}};
  util::Json runs = util::Json::array();
  runs.push_back(std::move(run));
  util::Json doc = {
      {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"}, {"version", "2.1.0"}, {"runs", std::move(runs)}};
  return util::dump_pretty(doc) + "\n";
}

}  // namespace kestrane
