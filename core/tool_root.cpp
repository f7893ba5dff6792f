#include "core/tool_root.hpp"

#include <filesystem>
#include <system_error>

namespace kestrane {
namespace fs = std::filesystem;
namespace {

bool lies_under(const fs::path& path, const fs::path& dir) {
  auto relative = path.lexically_relative(dir);
  return !relative.empty() && *relative.begin() != "..";
}

std::string find_tool_root() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return KESTRANE_TOOL_ROOT;
  const fs::path installed = exe.parent_path().parent_path() / "share" / "kestrane";
  if (fs::is_regular_file(installed / "bin" / "kestrane", ec)) return installed.string();
  // Used where it was built: the checkout. Anywhere else it is an installed copy whose
  // support files are gone, and the commands that need them say so.
  const fs::path build = fs::weakly_canonical(fs::path(KESTRANE_BUILD_DIR), ec);
  if (ec || lies_under(exe, build)) return KESTRANE_TOOL_ROOT;
  return installed.string();
}

}  // namespace

std::string tool_root() {
  static const std::string root = find_tool_root();
  return root;
}

}  // namespace kestrane
