// A git index file, as the staged run reads it in-process.
#include "core/git/cached_trees.hpp"
#include "core/git/index_file.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int git_index(const std::uint8_t* data, std::size_t size) {
  // Any layout: the entries walked, the cache tree cut out, never read past the end.
  if (const auto without = git::IndexFile::without_cache_tree(as_text(data, size)))
    require(without->size() <= size, "an index grew without its cache tree");
  const auto index = git::IndexFile::parse(as_text(data, size));
  if (!index) return 0;
  for (std::size_t i = 0; i < index->size(); ++i) {
    if (i > 0) require(index->path(i - 1) < index->path(i), "index paths out of order");
    require(index->find(index->path(i)).has_value(), "an index path is not found again");
  }
  // Whatever the cache tree claims, checking it against the entries never faults.
  (void)git::cached_trees_agree(*index);
  if (index->size() > 0) {
    const std::string_view first = index->path(0);
    const std::size_t slash = first.find('/');
    if (slash != std::string_view::npos)
      (void)git::cached_trees_agree(*index, {std::string(first.substr(0, slash + 1))});
  }
  return 0;
}

}  // namespace kestrane::fuzz
