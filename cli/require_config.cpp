/*
 * Loads the configuration named by --config, prints any problem on err and turns it into an exit
 * status: kUsage when the flag is absent, kFailure when loading fails.
 */
#include "cli/commands.hpp"
#include "cli/exit_status.hpp"

namespace kestrane::cli {

std::expected<Config, int> require_config(const Args& args, std::ostream& err) {
  auto path = flag_value(args, "--config");
  if (!path) {
    err << "kestrane: --config <path> required — run 'kestrane --help'\n";
    return std::unexpected(kUsage);
  }
  auto config = load_config(*path);
  if (!config) {
    const std::string& message = config.error();
    err << (message.starts_with("kestrane:") ? "" : "kestrane: ") << message << '\n';
    return std::unexpected(kFailure);
  }
  return std::move(*config);
}

}  // namespace kestrane::cli
