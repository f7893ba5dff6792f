#include "core/git/staged_listing.hpp"

#include <dirent.h>

#include <cstring>

#include "core/git/discover.hpp"
#include "core/git/index_file.hpp"
#include "core/git/objects.hpp"
#include "core/util/fs.hpp"
#include "core/util/text.hpp"

namespace kestrane::git {
namespace {

// Trees nested deeper than this are left to git.
constexpr int kMaxTreeDepth = 4096;

enum class Kind { File, Link, Submodule, Tree, Other };

Kind kind_of(std::uint32_t mode) {
  switch (mode & 0170000) {
    case 0100000: return Kind::File;
    case 0120000: return Kind::Link;
    case 0160000: return Kind::Submodule;
    case 0040000: return Kind::Tree;
    default: return Kind::Other;
  }
}

// The mode git compares: a file is 100644 or 100755 whatever else its bits say.
std::uint32_t canonical(std::uint32_t mode) {
  switch (kind_of(mode)) {
    case Kind::File: return (mode & 0100) != 0 ? 0100755 : 0100644;
    case Kind::Link: return 0120000;
    case Kind::Submodule: return 0160000;
    case Kind::Tree: return 0040000;
    case Kind::Other: return 0;
  }
  return 0;
}

struct TreeEntry {
  std::string path;  // a directory's ends in '/'
  std::uint32_t mode = 0;
  ObjectId oid{};
  // A directory the index's cache tree records as this very tree: its `entries` index
  // entries are HEAD's, unread.
  bool same = false;
  std::size_t entries = 0;
};

// Every non-tree entry under `tree`, in path order, with `prefix` before its names; a
// directory the cache tree vouches for stands for its entries.
bool walk(ObjectStore& store, const IndexFile& index, const ObjectId& tree, const std::string& prefix, int depth,
          std::vector<TreeEntry>& out) {
  if (depth > kMaxTreeDepth) return false;
  auto object = store.read(tree);
  if (!object || object->type != ObjectType::Tree) return false;
  std::string_view data = object->data;
  while (!data.empty()) {
    const std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 6) return false;
    std::uint32_t mode = 0;
    for (char c : data.substr(0, space)) {
      if (c < '0' || c > '7') return false;
      mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    data.remove_prefix(space + 1);
    const std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos || nul == 0 || data.size() < nul + 21) return false;
    const std::string_view name = data.substr(0, nul);
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
    TreeEntry entry{prefix + std::string(name), canonical(mode), {}};
    std::memcpy(entry.oid.data(), data.data() + nul + 1, 20);
    data.remove_prefix(nul + 21);
    switch (kind_of(mode)) {
      case Kind::Tree:
        if (const auto* cached = index.cached_tree(entry.path); cached != nullptr && cached->oid == entry.oid) {
          out.push_back(TreeEntry{entry.path + "/", 0040000, entry.oid, true, cached->entries});
          break;
        }
        if (!walk(store, index, entry.oid, entry.path + "/", depth + 1, out)) return false;
        break;
      case Kind::Other: return false;
      default: out.push_back(std::move(entry));
    }
  }
  return true;
}

std::optional<std::string> text_of(const std::filesystem::path& file) {
  auto text = util::read_file(file);
  if (!text) return std::nullopt;
  return std::string(util::trim(*text));
}

// A history that git would read differently from its objects: replacements or grafts.
// `packed`: the packed refs.
bool history_is_rewritten(const std::string& git_dir, std::string_view packed) {
  if (util::entry_exists(git_dir + "/info/grafts")) return true;
  if (DIR* replace = ::opendir((git_dir + "/refs/replace").c_str())) {
    bool any = false;
    while (const dirent* entry = ::readdir(replace))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) any = true;
    ::closedir(replace);
    if (any) return true;
  }
  return packed.find("refs/replace/") != std::string_view::npos;
}

// HEAD's commit: a branch's loose or packed ref, or a detached id. An empty id (all
// zero) for a branch without commits; nullopt for anything else.
std::optional<ObjectId> head_commit(const std::string& git_dir, std::string_view packed) {
  auto head = text_of(git_dir + "/HEAD");
  if (!head) return std::nullopt;
  if (auto detached = parse_object_id(*head)) return detached;
  if (!head->starts_with("ref: ")) return std::nullopt;
  const std::string ref(util::trim(std::string_view(*head).substr(5)));
  if (!ref.starts_with("refs/") || ref.find("..") != std::string::npos || ref.find('\0') != std::string::npos)
    return std::nullopt;
  if (util::entry_exists(git_dir + "/" + ref)) {
    auto loose = text_of(git_dir + "/" + ref);
    return loose ? parse_object_id(*loose) : std::nullopt;
  }
  for (std::string_view line : util::split_lines(packed)) {
    if (line.size() == 41 + ref.size() && line[40] == ' ' && line.substr(41) == ref)
      return parse_object_id(line.substr(0, 40));
  }
  return ObjectId{};  // an unborn branch
}

// The tree `commit` records.
std::optional<ObjectId> tree_of(ObjectStore& store, const ObjectId& commit) {
  auto object = store.read(commit);
  if (!object || object->type != ObjectType::Commit || !object->data.starts_with("tree ") || object->data.size() < 46 ||
      object->data[45] != '\n')
    return std::nullopt;
  return parse_object_id(std::string_view(object->data).substr(5, 40));
}

}  // namespace

std::optional<std::vector<Change>> read_staged_changes(const std::string& top_level, const IndexFile* given,
                                                       std::set<std::string>* passed_over) {
  const std::string git_dir = top_level + "/.git";
  // The packed refs, read once: a repository with many tags has a large file.
  std::string packed;
  if (util::entry_exists(git_dir + "/packed-refs")) {
    auto text = util::read_file(git_dir + "/packed-refs");
    if (!text) return std::nullopt;
    packed = std::move(*text);
  }
  if (history_is_rewritten(git_dir, packed) || configuration_mentions(top_level, "orderfile")) return std::nullopt;
  std::optional<IndexFile> own;
  if (given == nullptr && (own = IndexFile::read(top_level))) given = &*own;
  const IndexFile* index = given;
  if (index == nullptr || !index->plain()) return std::nullopt;
  auto store = ObjectStore::open(git_dir);
  if (!store) return std::nullopt;
  auto commit = head_commit(git_dir, packed);
  if (!commit) return std::nullopt;

  std::vector<TreeEntry> head;
  if (*commit != ObjectId{}) {
    auto tree = tree_of(*store, *commit);
    if (!tree) return std::nullopt;
    if (const auto* cached = index->cached_tree(""); cached != nullptr && cached->oid == *tree) {
      // The index makes HEAD's tree: nothing is staged.
      if (cached->entries != index->size()) return std::nullopt;
      if (passed_over != nullptr) passed_over->insert("");
      return std::vector<Change>{};
    }
    if (!walk(*store, *index, *tree, "", 0, head)) return std::nullopt;
    for (std::size_t i = 1; i < head.size(); ++i)
      if (!(head[i - 1].path < head[i].path)) return std::nullopt;  // not in the index's order
  }

  std::vector<Change> changes;
  bool added = false, deleted = false;
  std::size_t h = 0, i = 0;
  const auto add = [&](char status, std::string_view path, std::optional<IndexEntry> entry) {
    Change change;
    change.status = status;
    change.path = std::string(path);
    if (entry) {
      change.blob = entry->oid_hex();
      change.mode = canonical(entry->mode);
    }
    changes.push_back(std::move(change));
  };
  // An index entry HEAD does not hold; false when git must decide (a submodule).
  const auto add_new = [&](std::size_t at) {
    const IndexEntry entry = index->entry(at);
    const std::uint32_t mode = canonical(entry.mode);
    if (mode == 0160000 || mode == 0) return false;
    add('A', index->path(at), entry);
    added = true;
    return true;
  };
  while (h < head.size() || i < index->size()) {
    if (h < head.size() && head[h].same) {
      // Entries sorting before the directory are new; those under it are HEAD's, passed
      // over, and there must be as many as the cache tree says.
      if (i < index->size() && index->path(i) < head[h].path) {
        if (!add_new(i++)) return std::nullopt;
      } else {
        std::size_t passed = 0;
        for (; i < index->size() && index->path(i).starts_with(head[h].path); ++i) ++passed;
        if (passed != head[h].entries) return std::nullopt;
        ++h;
      }
    } else {
      const int order = h == head.size()                 ? 1
                        : i == index->size()             ? -1
                        : head[h].path < index->path(i)  ? -1
                        : head[h].path == index->path(i) ? 0
                                                         : 1;
      if (order < 0) {  // only in HEAD
        if (head[h].mode == 0160000) return std::nullopt;
        add('D', head[h].path, std::nullopt);
        deleted = true;
        ++h;
      } else if (order > 0) {  // only in the index
        if (!add_new(i++)) return std::nullopt;
      } else {
        const IndexEntry entry = index->entry(i);
        const std::uint32_t mode = canonical(entry.mode);
        if (mode == 0) return std::nullopt;
        if (mode != head[h].mode || entry.oid != head[h].oid) {
          if (mode == 0160000 || head[h].mode == 0160000) return std::nullopt;
          add(kind_of(mode) == kind_of(head[h].mode) ? 'M' : 'T', index->path(i), entry);
        }
        ++h;
        ++i;
      }
    }
    // A deletion and an addition may be one rename: git decides.
    if (added && deleted) return std::nullopt;
  }
  if (passed_over != nullptr)
    for (const auto& entry : head)
      if (entry.same) passed_over->insert(entry.path);
  return changes;
}

}  // namespace kestrane::git
