/*
 * Cuts input into views at NUL bytes or newlines, keeps one scratch directory made on first use,
 * writes files under it, and aborts on a broken check. The views returned borrow the caller's
 * input.
 */
#include "fuzz/support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "core/util/temp_dir.hpp"

namespace kestrane::fuzz {

std::vector<std::string_view> split_parts(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  // With count 3, "a\0b\0c\0d" gives "a", "b" and "c\0d", and "a" gives "a", "", "". A count of 0
  // gives no parts.
  while (parts.size() + 1 < count) {
    auto nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    // With no newline left, the rest is the last line. "a\n" gives only "a", and empty text gives
    // no lines.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

const std::filesystem::path& scratch_dir() {
  // Static storage: the directory goes when the process ends normally.
  static const std::optional<util::ScopedTempDir> dir = [] {
    auto made = util::ScopedTempDir::create("kestrane-fuzz-");
    // Aborting here means the static optional always holds a directory when the path is read
    // below.
    require(made.has_value(), "scratch directory could not be created");
    return std::optional<util::ScopedTempDir>(std::move(*made));
  }();
  return dir->path();
}

void put_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // A failed directory creation sits in ec until after the write and is checked together with the
  // stream state.
  require(!ec && out.good(), "fuzz input could not be written to a file");
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace kestrane::fuzz
