/*
 * Reports the support files as missing when <tool root>/bin/kestrane is not a regular file; that
 * one file stands as the check for the whole set.
 */
#include "cli/tool_files.hpp"

#include <filesystem>

#include "core/tool_root.hpp"
#include "core/util/paths.hpp"

namespace kestrane::cli {

std::optional<std::string> missing_tool_files() {
  const std::filesystem::path root(tool_root());
  std::error_code ec;
  if (std::filesystem::is_regular_file(root / "bin" / "kestrane", ec)) return std::nullopt;
  return "kestrane: the support files are missing at " + util::path_text(root) +
         " (bin/kestrane, hooks/, skills/, rules/) — reinstall kestrane or rebuild it from its checkout";
}

}  // namespace kestrane::cli
