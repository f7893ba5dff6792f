// `audit`: the repository health report, as text or compact JSON. It never changes a file.
#include "cli/commands.hpp"
#include "core/audit/run.hpp"
#include "core/exit_status.hpp"

namespace kestrane::cli {

Outcome cmd_audit(const Args& args, std::ostream& out, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  auto window = audit::parse_window(flag_value(args, "--since-days"));
  if (!window) {
    err << "kestrane: --since-days must be a positive number\n";
    return kUsage;
  }
  out << audit::run_audit(*config, *window, has_word(args, "--json"), err) << '\n';
  out.flush();
  return kOk;
}

}  // namespace kestrane::cli
