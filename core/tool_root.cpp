#include "core/tool_root.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace kestrane {
namespace fs = std::filesystem;
namespace {

bool lies_under(const fs::path& path, const fs::path& dir) {
  auto relative = path.lexically_relative(dir);
  return !relative.empty() && *relative.begin() != "..";
}

bool holds_launcher(const fs::path& root) {
  std::error_code ec;
  return fs::is_regular_file(root / "bin" / "kestrane", ec);
}

// The npm package `kestrane` whose launcher started this binary from its platform package
// (bin/kestrane sets it): with pnpm the two packages are not neighbours on disk.
std::optional<fs::path> launching_package() {
  const char* value = std::getenv("KESTRANE_PACKAGE_ROOT");
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path root(value);
  if (!root.is_absolute() || !holds_launcher(root)) return std::nullopt;
  return root;
}

std::string find_tool_root() {
  if (auto package = launching_package()) return package->string();
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const std::string_view checkout = KESTRANE_TOOL_ROOT;
  if (ec) return checkout.empty() ? std::string("/usr/share/kestrane") : std::string(checkout);
  const fs::path installed = exe.parent_path().parent_path() / "share" / "kestrane";
  if (holds_launcher(installed)) return installed.string();
  // The platform package's binary, node_modules/@kestrane/<platform>/bin/kestrane, beside
  // node_modules/kestrane as npm, yarn and bun lay them out.
  const fs::path package_dir = exe.parent_path().parent_path();
  if (package_dir.parent_path().filename() == "@kestrane") {
    const fs::path main_package = package_dir.parent_path().parent_path() / "kestrane";
    if (holds_launcher(main_package)) return main_package.string();
  }
  // Used where it was built: the checkout. Anywhere else it is an installed copy whose
  // support files are gone, and the commands that need them say so. A portable build
  // knows no checkout.
  if (checkout.empty()) return installed.string();
  const fs::path build = fs::weakly_canonical(fs::path(KESTRANE_BUILD_DIR), ec);
  if (ec || lies_under(exe, build)) return std::string(checkout);
  return installed.string();
}

}  // namespace

std::string tool_root() {
  static const std::string root = find_tool_root();
  return root;
}

}  // namespace kestrane
