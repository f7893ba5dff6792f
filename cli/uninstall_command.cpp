// `uninstall [--all]`: takes the gate out of this repository (and with --all out of the
// home directory) and says what it did. .kestrane/ is never touched.
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "core/install/uninstall.hpp"
#include "core/tool_root.hpp"
#include "core/util/paths.hpp"

namespace kestrane::cli {

Outcome cmd_uninstall(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  const install::UninstallReport report =
      install::run_uninstall(ec ? std::string(".") : util::path_text(cwd), home, tool_root(), has_word(args, "--all"));
  for (const auto& line : report.lines) (line.problem ? err : out) << line.text << '\n';
  out.flush();
  err.flush();
  return report.failed ? kFailure : kOk;
}

}  // namespace kestrane::cli
