// The audit command is not built yet. It refuses honestly instead of pretending to
// succeed.
#include "cli/commands.hpp"

namespace kestrane::cli {

Outcome cmd_audit(const Args& args, std::ostream&, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  return std::unexpected(std::string("`audit` is not available in this build yet"));
}

}  // namespace kestrane::cli
