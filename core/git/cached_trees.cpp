#include "core/git/cached_trees.hpp"

#include <string_view>
#include <vector>

#include "core/git/objects.hpp"
#include "core/git/run.hpp"
#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "core/util/temp_dir.hpp"
#include "core/util/text.hpp"

namespace kestrane::git {
namespace {

// A directory whose tree object is being written: its path ("a/b/", "" for the top), the
// entries so far, and where its index entries begin.
struct OpenTree {
  std::string prefix;
  std::string body;
  std::size_t first = 0;
};

// One entry of a tree object as git writes it from the index: the mode in octal as the
// index holds it, the name, the raw object id.
void add_entry(std::string& body, std::uint32_t mode, std::string_view name, const ObjectId& oid) {
  char octal[16];
  char* end = octal + sizeof octal;
  char* digit = end;
  *--digit = ' ';
  do {
    *--digit = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  } while (mode != 0);
  body.append(digit, end);
  body += name;
  body += '\0';
  body.append(reinterpret_cast<const char*>(oid.data()), oid.size());
}

std::string_view without_slash(std::string_view prefix) {
  if (!prefix.empty()) prefix.remove_suffix(1);
  return prefix;
}

std::string_view leaf_of(std::string_view dir) {
  const std::size_t slash = dir.rfind('/');
  return slash == std::string_view::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

std::optional<bool> cached_trees_agree(const IndexFile& index, const std::set<std::string>& passed_over) {
  // git leaves intent-to-add entries out of its trees, and writes none with conflicts; it
  // reads some cache trees this reader does not (a count of "+1"), and may take records
  // from them.
  if (index.conflicts() || index.intends_to_add() || !index.cache_tree_read()) return std::nullopt;
  if (passed_over.contains("")) return true;  // the commit is HEAD's tree
  const std::size_t count = index.size();
  std::vector<OpenTree> open(1);
  // Writes the innermost open tree, checks it against its record, adds it to its parent.
  const auto close = [&](std::size_t end) {
    OpenTree tree = std::move(open.back());
    open.pop_back();
    const std::string_view dir = without_slash(tree.prefix);
    const ObjectId made = util::sha1_digest("tree " + std::to_string(tree.body.size()) + '\0', tree.body);
    if (const auto* cached = index.cached_tree(dir);
        cached != nullptr && (cached->oid != made || cached->entries != end - tree.first))
      return false;
    if (!open.empty()) add_entry(open.back().body, 040000, leaf_of(dir), made);
    return true;
  };

  for (std::size_t i = 0; i < count;) {
    const std::string_view path = index.path(i);
    while (!path.starts_with(open.back().prefix))
      if (!close(i)) return false;
    // The directories between the innermost open one and the entry.
    bool skipped = false;
    for (std::size_t slash = path.find('/', open.back().prefix.size()); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      std::string prefix(path.substr(0, slash + 1));
      const auto* cached = passed_over.contains(prefix) ? index.cached_tree(without_slash(prefix)) : nullptr;
      if (cached != nullptr) {
        add_entry(open.back().body, 040000, leaf_of(without_slash(prefix)), cached->oid);
        while (i < count && index.path(i).starts_with(prefix)) ++i;
        skipped = true;
        break;
      }
      open.push_back(OpenTree{std::move(prefix), {}, i});
    }
    if (skipped) continue;
    const IndexEntry entry = index.entry(i);
    add_entry(open.back().body, entry.mode, path.substr(open.back().prefix.size()), entry.oid);
    ++i;
  }
  while (!open.empty())
    if (!close(count)) return false;
  return true;
}

std::optional<bool> cached_trees_agree_by_git(const std::string& dir, const std::optional<std::string>& top_level) {
  // The index's layout is read with SHA-1 ids only. An ordinary work tree says where its
  // index is; any other (a linked work tree, ...) is asked.
  std::optional<std::filesystem::path> file;
  if (top_level) {
    file = IndexFile::path_in(*top_level);
  } else {
    const auto out = run(dir, {"rev-parse", "--show-object-format", "--git-path", "index"});
    const auto lines = util::split_lines(out.out);
    if (!out.ok() || lines.size() != 2 || lines[0] != "sha1" || lines[1].empty()) return std::nullopt;
    file = std::filesystem::path(dir) / std::string(lines[1]);
  }
  if (!file) return std::nullopt;
  const auto bytes = util::read_file(*file);
  if (!bytes) return std::nullopt;
  // Found through git, the index may still be one read here (a linked work tree's is).
  if (!top_level) {
    if (const auto index = IndexFile::parse(*bytes))
      if (const auto agree = cached_trees_agree(*index)) return agree;
  }
  const auto without = IndexFile::without_cache_tree(*bytes);
  if (!without) return std::nullopt;
  if (*without == *bytes) return true;  // no cache tree: git makes every tree from the entries
  auto scratch = util::ScopedTempDir::create("kestrane-index-");
  if (!scratch) return std::nullopt;
  const auto tree_of = [&](const char* name, const std::string& content) -> std::optional<std::string> {
    const auto copy = scratch->path() / name;
    if (!util::write_file_atomic(copy, content, 0600, util::Durability::Unflushed)) return std::nullopt;
    const auto out = run_with_index(dir, {"write-tree"}, copy.string());
    if (!out.ok()) return std::nullopt;
    std::string id(util::trim(out.out));
    return is_object_id(id) ? std::optional<std::string>(std::move(id)) : std::nullopt;
  };
  const auto recorded = tree_of("index", *bytes);
  const auto made = tree_of("index-without-cache-tree", *without);
  if (!recorded || !made) return std::nullopt;
  return *recorded == *made;
}

}  // namespace kestrane::git
