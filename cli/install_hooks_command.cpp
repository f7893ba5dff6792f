/*
 * Installs the git pre-commit hook in the configured repository, once a configuration is loaded
 * and the support files are found, and prints the hook's status and path.
 */
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/tool_files.hpp"
#include "core/install/git_hook.hpp"
#include "core/tool_root.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::cli {

Outcome cmd_install_hooks(const Args& args, std::ostream& out, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  if (auto missing = missing_tool_files()) return std::unexpected(*missing);
  // The hook is pointed at bin/kestrane under the tool root, the file missing_tool_files has just
  // found.
  const std::string launcher = util::path_text(std::filesystem::path(tool_root()) / "bin" / "kestrane");
  KESTRANE_TRY_AS(hook, install::install_pre_commit_hook(config->root, launcher, install::find_node_program()));
  out << "kestrane: pre-commit hook " << hook->status << " (" << hook->hookPath << ")\n";
  out.flush();
  return kOk;
}

}  // namespace kestrane::cli
