#include "core/git/cat_file.hpp"

#include <charconv>
#include <string_view>

#include "core/git/run.hpp"

namespace kestrane::git {
namespace {

// A name git cannot resolve comes back as "<name> missing" (or "ambiguous"). The name is
// ours, so it is skipped by its length even when it holds a line feed.
bool skip_unresolved(std::string_view& out, std::string_view name) {
  if (!out.starts_with(name) || out.size() <= name.size() || out[name.size()] != ' ') return false;
  std::string_view rest = out.substr(name.size() + 1);
  for (std::string_view word : {std::string_view("missing\n"), std::string_view("ambiguous\n")}) {
    if (rest.starts_with(word)) {
      out = rest.substr(word.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::optional<std::string>> read_blobs(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> blobs(names.size());
  std::string input;
  for (const auto& name : names) {
    // NUL ends a name in -z mode; no git name can hold one.
    if (name.find('\0') != std::string::npos) return blobs;
    input += name;
    input += '\0';
  }
  if (names.empty()) return blobs;
  auto result = run(dir, {"cat-file", "--batch", "-z"}, std::move(input));
  if (!result.started) return blobs;

  std::string_view out(result.out);
  for (std::size_t i = 0; i < names.size() && !out.empty(); ++i) {
    if (skip_unresolved(out, names[i])) continue;
    // "<oid> <type> <size>\n<content>\n"
    const std::size_t eol = out.find('\n');
    if (eol == std::string_view::npos) break;
    const std::string_view header = out.substr(0, eol);
    const std::size_t first = header.find(' ');
    const std::size_t last = header.rfind(' ');
    if (first == std::string_view::npos || last == first) break;
    const std::string_view type = header.substr(first + 1, last - first - 1);
    const std::string_view digits = header.substr(last + 1);
    std::size_t size = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size()) break;
    out.remove_prefix(eol + 1);
    if (out.size() < size + 1) break;
    if (type == "blob") blobs[i] = std::string(out.substr(0, size));
    out.remove_prefix(size + 1);
  }
  return blobs;
}

}  // namespace kestrane::git
