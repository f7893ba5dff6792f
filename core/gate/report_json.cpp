#include "core/gate/report_json.hpp"

#include "core/gate/report.hpp"
#include "core/util/json.hpp"

namespace kestrane {

std::string render_gate_json(const GateResult& result, std::string_view mode) {
  std::vector<Violation> blocking = result.blocking;
  sort_for_report(blocking);
  util::Json violations = util::Json::array();
  for (const auto& v : blocking) {
    violations.push_back({{"engine", engine_name(v)},
                          {"ruleId", v.ruleId},
                          {"severity", v.severity},
                          {"file", v.file},
                          {"line", v.line},
                          {"message", violation_message(v)},
                          {"fix", v.resolution},
                          {"snippet", displayed_snippet(v)}});
  }
  util::Json doc = {{"schemaVersion", 1},
                    {"mode", mode},
                    {"status", result.blocked() ? 1 : 0},
                    {"violations", std::move(violations)},
                    {"baselined", result.baselined},
                    {"warnings", result.warnings}};
  return util::dump_pretty(doc) + "\n";
}

}  // namespace kestrane
