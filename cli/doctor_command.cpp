// `doctor [--config <path>]`: one line per fact about whether the gate is really on here;
// status 1 when any fact fails (warnings allowed).
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "core/doctor/doctor.hpp"
#include "core/tool_root.hpp"
#include "core/util/paths.hpp"

namespace kestrane::cli {

Outcome cmd_doctor(const Args& args, std::ostream& out, std::ostream&, const std::string& home) {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  const doctor::Report report = doctor::run_doctor(ec ? std::string(".") : util::path_text(cwd),
                                                   flag_value(args, "--config").value_or(""), home, tool_root());
  for (const auto& fact : report.facts) {
    const char* word = fact.level == doctor::Level::Ok ? "ok  " : fact.level == doctor::Level::Warn ? "warn" : "fail";
    out << word << "  " << fact.text << '\n';
  }
  out.flush();
  return report.failed() ? kFailure : kOk;
}

}  // namespace kestrane::cli
