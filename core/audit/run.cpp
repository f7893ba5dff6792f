/*
 * Runs the audit as a list of steps that share one AuditInputs, which the first step gathers. Each
 * later step appends a section or a skip notice, and the assembled report is rendered as text or
 * JSON. Steps run in list order, so the gathering step has to stay first. Any exception turns the
 * report into the header plus one error notice.
 */
#include "core/audit/run.hpp"

#include <charconv>
#include <cmath>
#include <exception>

#include "core/audit/cochange.hpp"
#include "core/audit/exemptions.hpp"
#include "core/audit/gate_effectiveness.hpp"
#include "core/audit/hotspots.hpp"
#include "core/audit/inputs.hpp"
#include "core/audit/knowledge.hpp"
#include "core/audit/module_shape.hpp"
#include "core/audit/ratchet_progress.hpp"
#include "core/gate/baseline_command.hpp"
#include "core/util/paths.hpp"

namespace kestrane::audit {
namespace {

// Files a builder's result: a section goes to sections, and a string goes to notices.
void add(AuditReport& report, SectionOrNotice result) {
  if (auto* section = std::get_if<AuditSection>(&result)) report.sections.push_back(std::move(*section));
  else report.notices.push_back(std::move(std::get<std::string>(result)));
}

}  // namespace

std::string audit_header(const Config& config, std::uint32_t window) {
  // The project name is the root's last path component, or "project" when there is none.
  return "KESTRANE AUDIT — " + util::last_component(config.root).value_or("project") + " — window " +
         std::to_string(window) + "d";
}

AuditReport assemble_report(const std::string& header, const std::vector<SectionStep>& steps) {
  AuditReport report{.header = header};
  try {
    for (const auto& step : steps) step(report);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    // Sections and notices gathered before the failure are dropped, and an empty message becomes
    // "unknown error".
    report = AuditReport{.header = header, .notices = {"audit error: " + (what.empty() ? "unknown error" : what)}};
  } catch (...) {
    report = AuditReport{.header = header, .notices = {"audit error: unknown error"}};
  }
  return report;
}

std::string run_audit(const Config& config, std::uint32_t window, bool json, std::vector<std::string>& warnings) {
  AuditInputs inputs;
  const std::vector<SectionStep> steps{
      [&](AuditReport&) { inputs = gather_inputs(config, window); },
      [&](AuditReport& r) { add(r, hotspots_section(config, inputs)); },
      [&](AuditReport& r) { r.sections.push_back(module_shape_section(config, inputs.contents, r.notices)); },
      [&](AuditReport& r) { add(r, cochange_section(config, inputs)); },
      [&](AuditReport& r) {
        // Without usable history the knowledge section is not built at all.
        if (inputs.historyProblem)
          r.notices.push_back("knowledge concentration skipped (" + *inputs.historyProblem + ")");
        else r.sections.push_back(knowledge_section(config, inputs));
      },
      [&](AuditReport& r) { add(r, ratchet_section(config, [&] { return current_violations(config, warnings); })); },
      [&](AuditReport& r) { r.sections.push_back(exemptions_section(config)); },
      [&](AuditReport& r) { add(r, gate_effectiveness_section(config)); },
  };
  // The header is built before the steps run, so it survives any failure inside them.
  return render_report(assemble_report(audit_header(config, window), steps), json);
}

std::optional<std::uint32_t> parse_window(const std::optional<std::string>& value) {
  std::string_view text = value ? std::string_view(*value) : std::string_view("90");
  // A decimal number as a float parser reads it: an optional sign, digits with an
  // optional point, an optional exponent; "inf" and "nan" parse but are refused below.
  if (text.starts_with('+') && !text.substr(1).starts_with('-') && !text.substr(1).starts_with('+'))
    text.remove_prefix(1);
  double days = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days, std::chars_format::general);
  // The whole text must parse, so "90d" or an empty value is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Zero, negatives and NaN all fail the > 0 test.
  if (!std::isfinite(days) || !(days > 0)) return std::nullopt;
  // Example: "1e10" is capped at 4294967295, and "2.9" is truncated to 2.
  if (days >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(days);
}

}  // namespace kestrane::audit
