#include <filesystem>

#include "cli/commands.hpp"
#include "core/init/run.hpp"
#include "core/util/paths.hpp"

namespace kestrane::cli {

Outcome cmd_init(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  auto target = flag_value(args, "init");
  if (!target) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    target = ec ? std::string(".") : util::path_text(cwd);
  }
  return init::run_init(*target, out, err, home);
}

}  // namespace kestrane::cli
