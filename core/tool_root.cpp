#include "core/tool_root.hpp"

#include <filesystem>
#include <system_error>

namespace kestrane {
namespace fs = std::filesystem;
namespace {

std::string find_tool_root() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "kestrane";
    if (fs::is_regular_file(installed / "bin" / "kestrane", ec)) return installed.string();
  }
  return KESTRANE_TOOL_ROOT;
}

}  // namespace

std::string tool_root() {
  static const std::string root = find_tool_root();
  return root;
}

}  // namespace kestrane
