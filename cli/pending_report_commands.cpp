// The report commands (stats, audit) are not built yet. They refuse honestly
// instead of pretending to succeed.
#include "cli/commands.hpp"

namespace kestrane::cli {

Outcome cmd_stats(const Args&, std::ostream&, std::ostream&, const std::string&) {
  return std::unexpected(std::string("`stats` is not available in this build yet"));
}
Outcome cmd_audit(const Args& args, std::ostream&, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  return std::unexpected(std::string("`audit` is not available in this build yet"));
}

}  // namespace kestrane::cli
