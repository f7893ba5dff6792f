#pragma once
// The tree below a directory, read straight from the kernel's directory listings: an
// entry's type comes with its name, so a walk costs one open and a few reads per
// directory, not a stat per entry.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kestrane::util {

enum class EntryType { Directory, Regular, Other };

struct WalkEntry {
  std::string_view path;  // below the walked directory, "/"-separated, the names' raw bytes
  std::string_view name;  // the last component of `path`
  EntryType type;         // of the entry itself: a link is Other, whatever it leads to
};

// Calls `visit` for each entry below `dir`, a directory before what it holds (depth first,
// in the order the kernel lists them); `visit` answers whether to enter a directory (the
// answer is ignored for other entries). `dir` itself may be a link to a directory; no
// link below it is followed. Passed over without a word: a directory that may not be read
// or searched (nothing in it could be opened by name), and an entry whose path from `dir`
// reaches PATH_MAX. Any other failure to open or read a directory ends the walk with an
// error; what was visited before it stays visited.
std::expected<void, std::string> walk_tree(const std::string& dir, const std::function<bool(const WalkEntry&)>& visit);

}  // namespace kestrane::util
