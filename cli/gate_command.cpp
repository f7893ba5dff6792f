#include "cli/commands.hpp"
#include "core/exit_status.hpp"
#include "core/gate.hpp"

namespace kestrane::cli {
Outcome cmd_gate(const Args& args, std::ostream&, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  return kOk;
}
Outcome cmd_baseline(const Args& args, std::ostream&, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  return kOk;
}
}  // namespace kestrane::cli
