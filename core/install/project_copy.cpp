/*
 * Reads package.json in dir and looks for a "kestrane" key in three dependency tables. A failed
 * read or parse, or a manifest or table that is not an object, gives false; the version value is
 * never examined.
 */
#include "core/install/project_copy.hpp"

#include <filesystem>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"

namespace kestrane::install {

bool depends_on_kestrane(const std::string& dir) {
  auto text = util::read_file(std::filesystem::path(dir) / "package.json");
  if (!text) return false;
  auto manifest = util::parse_json(*text);
  if (!manifest || !manifest->is_object()) return false;
  for (const char* field : {"dependencies", "devDependencies", "optionalDependencies"}) {
    auto list = manifest->find(field);
    if (list != manifest->end() && list->is_object() && list->contains("kestrane")) return true;
  }
  return false;
}

}  // namespace kestrane::install
