#include "core/audit/tests_of.hpp"

#include <array>
#include <vector>

namespace kestrane::audit {
namespace {

constexpr std::array<std::string_view, 8> kExtensions{".ts", ".tsx", ".js", ".jsx", ".mts", ".cts", ".mjs", ".cjs"};
constexpr std::array<std::string_view, 3> kTestDirs{"__tests__", "test", "tests"};

std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path without its extension (the last dot of the file name).
std::string_view without_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot <= slash + 1)) return path;
  return path.substr(0, dot);
}

}  // namespace

bool is_test_file(std::string_view path) {
  const std::string_view name = file_name(path);
  if (name.find(".test.") != std::string_view::npos || name.find(".spec.") != std::string_view::npos) return true;
  for (std::string_view dir : kTestDirs) {
    const std::string inner = "/" + std::string(dir) + "/";
    if (path.starts_with(inner.substr(1)) || path.find(inner) != std::string_view::npos) return true;
  }
  return false;
}

bool has_test(std::string_view path, const std::function<bool(const std::string&)>& exists) {
  if (is_test_file(path)) return true;
  const std::string_view stem = without_extension(path);
  auto any_form = [&](const std::string& base) {
    for (std::string_view suffix : {".test", ".spec", ""})
      for (std::string_view ext : kExtensions)
        if (exists(base + std::string(suffix) + std::string(ext))) return true;
    return false;
  };
  // Beside the file: only the .test/.spec forms (the bare form is the file itself).
  for (std::string_view suffix : {".test", ".spec"})
    for (std::string_view ext : kExtensions)
      if (exists(std::string(stem) + std::string(suffix) + std::string(ext))) return true;
  // Below every directory the file is in (and the top level): <dir>/<test dir>/<rest>,
  // the rest with or without its first directory (`src/`).
  std::size_t cut = 0;
  while (true) {
    const std::string prefix(stem.substr(0, cut));
    const std::string_view rest = stem.substr(cut == 0 ? 0 : cut + 1);
    std::vector<std::string_view> rests{rest};
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rests.push_back(rest.substr(slash + 1));
    for (std::string_view dir : kTestDirs)
      for (std::string_view tail : rests)
        if (any_form((prefix.empty() ? "" : prefix + "/") + std::string(dir) + "/" + std::string(tail))) return true;
    const std::size_t next = stem.find('/', cut == 0 ? 0 : cut + 1);
    if (next == std::string_view::npos) break;
    cut = next;
  }
  return false;
}

}  // namespace kestrane::audit
