// `audit`: the repository health report, as text or compact JSON. It never changes a file.
#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "core/audit/run.hpp"
#include "core/gate/report.hpp"

namespace kestrane::cli {

Outcome cmd_audit(const Args& args, std::ostream& out, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  auto window = audit::parse_window(flag_value(args, "--since-days"));
  if (!window) {
    err << "kestrane: --since-days must be a positive number\n";
    return kUsage;
  }
  std::vector<std::string> warnings;
  const std::string report = audit::run_audit(*config, *window, has_word(args, "--json"), warnings);
  for (const auto& warning : warnings) write_warning(err, warning);
  err.flush();
  out << report << '\n';
  out.flush();
  return kOk;
}

}  // namespace kestrane::cli
