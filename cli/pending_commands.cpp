// The setup commands (init, the git hook) are not built yet. They refuse
// honestly instead of pretending to succeed.
#include "cli/commands.hpp"
#include "core/exit_status.hpp"

namespace kestrane::cli {
namespace {

Outcome not_available(std::string_view command) {
  return std::unexpected("`" + std::string(command) + "` is not available in this build yet");
}

}  // namespace

Outcome cmd_init(const Args&, std::ostream&, std::ostream&, const std::string&) { return not_available("init"); }
Outcome cmd_install_hooks(const Args& args, std::ostream&, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  return not_available("install-hooks");
}
}  // namespace kestrane::cli
