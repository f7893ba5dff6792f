/*
 * Builds the JSON form of a gate result. Copies of the blocking and advisory violations are each
 * sorted into report order, then written into one violations array, blocking ones first. Each
 * entry is tagged with whether it blocks. Messages and masked snippets come from the report
 * helpers, so the text and JSON reports show the same words.
 */
#include "core/gate/report_json.hpp"

#include "core/gate/report.hpp"
#include "core/util/json.hpp"

namespace kestrane {

std::string render_gate_json(const GateResult& result, std::string_view mode) {
  // The result is const and must keep its own order, so sorting works on copies.
  std::vector<Violation> blocking = result.blocking;
  sort_for_report(blocking);
  std::vector<Violation> advisory = result.advisory;
  sort_for_report(advisory);
  util::Json violations = util::Json::array();
  // Both kinds share one array; readers tell them apart by the "blocking" field, not by position.
  auto add = [&](const Violation& v, bool blocks) {
    violations.push_back({{"engine", engine_name(v)},
                          {"blocking", blocks},
                          {"ruleId", v.ruleId},
                          {"severity", v.severity},
                          {"file", v.file},
                          {"line", v.line},
                          {"message", violation_message(v)},
                          {"fix", v.resolution},
                          {"snippet", displayed_snippet(v)}});
  };
  for (const auto& v : blocking) add(v, true);
  for (const auto& v : advisory) add(v, false);
  // Files and rules over their baseline count, with what the baseline expected.
  util::Json excess = util::Json::array();
  for (const auto& rose : result.excess)
    excess.push_back(
        {{"file", rose.file}, {"ruleId", rose.ruleId}, {"found", rose.found}, {"expected", rose.expected}});
  util::Json gate_changes = util::Json::array();
  for (const auto& change : result.gateChanges)
    gate_changes.push_back({{"path", change.path}, {"change", change.what}});
  // status is 1 when result.blocked() holds, else 0; the warnings are written as collected, with
  // nothing added here.
  util::Json doc = {{"schemaVersion", 1},
                    {"mode", mode},
                    {"status", result.blocked() ? 1 : 0},
                    {"violations", std::move(violations)},
                    {"baselined", result.baselined},
                    {"ratchet", std::move(excess)},
                    {"warnings", result.warnings},
                    {"gateChanges", std::move(gate_changes)}};
  return util::dump_pretty(doc) + "\n";
}

}  // namespace kestrane
