/*
 * Renders an audit report in one of two forms. The text form is the header, then each titled
 * section, then a trailing skipped list. The JSON form uses ordered objects whose keys keep
 * insertion order. render_report only picks between the two.
 */
#include "core/audit/report.hpp"

#include <exception>

#include <nlohmann/json.hpp>

namespace kestrane::audit {
namespace {

std::string render_text(const AuditReport& report) {
  std::string out = report.header + "\n";
  for (const auto& section : report.sections) {
    out += "\n== " + section.title + " ==\n";
    // An empty section still prints its title plus a placeholder line.
    if (section.lines.empty()) out += "(nothing to report)\n";
    for (const auto& line : section.lines) out += line + "\n";
  }
  if (!report.notices.empty()) {
    // Notices come last, one per line, with no final newline.
    out += "\n-- skipped --";
    for (const auto& notice : report.notices) out += "\n" + notice;
  }
  return out;
}

std::string render_json(const AuditReport& report) {
  using OrderedJson = nlohmann::ordered_json;
  try {
    OrderedJson sections = OrderedJson::array();
    for (const auto& section : report.sections) {
      OrderedJson s = OrderedJson::object();
      s["id"] = section.id;
      s["title"] = section.title;
      s["rows"] = section.rows;
      s["lines"] = section.lines;
      sections.push_back(std::move(s));
    }
    OrderedJson out = OrderedJson::object();
    out["schemaVersion"] = kAuditSchemaVersion;
    out["header"] = report.header;
    out["sections"] = std::move(sections);
    out["notices"] = report.notices;
    // Compact output in which invalid UTF-8 in any string is replaced instead of throwing; any
    // other failure gives "{}".
    return out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  } catch (const std::exception&) {
    return "{}";
  }
}

}  // namespace

std::string render_report(const AuditReport& report, bool json) {
  return json ? render_json(report) : render_text(report);
}

}  // namespace kestrane::audit
