/*
 * Path helpers that work on component lists rather than raw strings. `components` drops "." and
 * empty parts, and `join`, `strip_prefix` and `last_component` rebuild or inspect paths from those
 * lists, so prefixes only ever match whole components.
 */
#include "core/util/paths.hpp"

#include <vector>

#include "core/util/text.hpp"

namespace kestrane::util {
namespace fs = std::filesystem;
namespace {

// Components in order, with ".." kept as is. For "/a/./b/" this gives "/", "a", "b": the "." and
// the trailing empty part are skipped.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p) {
    if (part == "." || part.empty()) continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

fs::path join(const fs::path& base, const fs::path& rest) {
  if (rest.is_absolute()) return rest;
  fs::path out = base;
  for (const auto& part : components(rest)) out /= part;
  return out;
}

std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& base) {
  auto p = components(path);
  auto b = components(base);
  // Example: path "/repo/src/a" against base "/repo" compares "/" and "repo", then rebuilds
  // "src/a". An equal path and base give an empty path, not nullopt.
  if (b.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (p[i] != b[i]) return std::nullopt;
  fs::path out;
  for (std::size_t i = b.size(); i < p.size(); ++i) out /= p[i];
  return out;
}

std::optional<std::string> last_component(const fs::path& path) {
  auto parts = components(path);
  // The root "/" and ".." have no name of their own.
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::nullopt;
  return path_text(parts.back());
}

}  // namespace kestrane::util
