/*
 * Names the module of a path: the first root that is the path or a whole-directory prefix of it,
 * plus the next directory below.
 */
#include "core/audit/modules.hpp"

namespace kestrane::audit {

std::optional<std::string> module_of(std::string_view path, const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    // The remainder must start with '/', so root "src" matches "src/a.ts" but not "srcx/a.ts".
    if (path != root && !(path.starts_with(root) && path.substr(root.size()).starts_with('/'))) continue;
    const std::string_view rest = path.size() > root.size() ? path.substr(root.size() + 1) : std::string_view();
    const std::size_t slash = rest.find('/');
    // Covers a file directly under the root and a path equal to the root itself.
    if (slash == std::string_view::npos) return root + "/(root)";
    return root + "/" + std::string(rest.substr(0, slash));
  }
  return std::nullopt;
}

}  // namespace kestrane::audit
