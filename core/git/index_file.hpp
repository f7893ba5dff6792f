#pragma once
// The index of an ordinary work tree, read in-process: which object each staged path
// holds. A staged run needs that for a handful of paths, and asking git costs a process
// that reads, checks and searches the whole index. Only the plain layouts are taken
// (versions 2 to 4, SHA-1, no split or sparse index); anything else is left to git.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/git/objects.hpp"

namespace kestrane::git {

// A path's entry at stage 0.
struct IndexEntry {
  ObjectId oid{};          // the object id, raw
  std::uint32_t mode = 0;  // 0100644, 0100755, 0120000 (link), 0160000 (submodule)
  std::uint32_t size = 0;  // the work tree size git recorded, its low 32 bits
  bool flagged = false;    // intent-to-add or skip-worktree: left to git
  std::string oid_hex() const;
};

class IndexFile {
 public:
  // The index git would use in `top_level`, an ordinary work tree (plain_top_level):
  // $GIT_INDEX_FILE when set (a hook of `git commit -a` gets an absolute path, a plain
  // commit's hook ".git/index"; a relative one is taken from the top level, as git takes
  // it), else .git/index. nullopt when there is none, an empty $GIT_INDEX_FILE, a SHA-256
  // repository, or an index parse() does not take.
  static std::optional<IndexFile> read(const std::string& top_level);
  // nullopt for anything but a well-formed index of version 2, 3 or 4 with SHA-1 ids,
  // sorted, without the extensions (split index, sparse directories) that change what
  // its entries mean.
  static std::optional<IndexFile> parse(std::string_view bytes);
  // The file read() reads in `top_level`: nullopt for an empty $GIT_INDEX_FILE or a
  // SHA-256 repository.
  static std::optional<std::filesystem::path> path_in(const std::string& top_level);
  // `bytes`, an index of any layout git writes with SHA-1 ids (a split or sparse one
  // too), without its cache tree, the checksum written again: the same entries, with
  // every tree left for git to make from them. nullopt when the entries do not read.
  static std::optional<std::string> without_cache_tree(std::string_view bytes);

  // The stage-0 entry of `path`, or nullopt when the index has none.
  std::optional<IndexEntry> find(std::string_view path) const;
  std::size_t size() const { return slots_.size(); }
  // The `i`th stage-0 path, in the index's order, and its entry.
  std::string_view path(std::size_t i) const { return path_of(slots_.at(i)); }
  IndexEntry entry(std::size_t i) const { return entry_of(slots_.at(i)); }
  // Whether every entry is a plain stage-0 entry: no conflict stages, no intent-to-add
  // or skip-worktree flag.
  bool plain() const { return plain_; }
  // Whether any entry is in conflict (stages 1 to 3), or intended to be added.
  bool conflicts() const { return conflicts_; }
  bool intends_to_add() const { return intent_to_add_; }

  // The cache tree's valid record for directory `dir` ("" for the top, no trailing
  // slash): how many index entries lie under it, and the tree they make. nullptr when
  // there is none (git has not written it, or a change since invalidated it).
  struct CachedTree {
    std::size_t entries = 0;
    ObjectId oid{};
  };
  const CachedTree* cached_tree(std::string_view dir) const;
  // Whether the cache tree, when there is one, read whole. One that does not holds no
  // records here; git may still take some of it (it reads numbers more loosely).
  bool cache_tree_read() const { return cache_tree_read_; }

 private:
  // A stage-0 entry: where its fixed part starts in bytes_, and its name, in bytes_
  // (versions 2 and 3) or in names_ (version 4, whose names are compressed).
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t name = 0;
    std::uint32_t length = 0;
  };
  std::string_view path_of(const Slot& slot) const {
    return std::string_view(names_.empty() ? bytes_ : names_).substr(slot.name, slot.length);
  }
  IndexEntry entry_of(const Slot& slot) const;
  // Indexes bytes_; false when parse() would refuse it. `any_layout`: only walks the
  // entries, whatever the extensions (names may then be empty or out of order, as in a
  // split index), and notes where the cache tree lies.
  bool take(bool any_layout = false);
  bool take_cache_tree(const unsigned char*& at, const unsigned char* end, std::string& path, int depth);

  std::string bytes_;        // the whole file
  std::string names_;        // version 4 only
  std::vector<Slot> slots_;  // in path order
  bool plain_ = true;
  bool conflicts_ = false;
  bool intent_to_add_ = false;
  bool cache_tree_read_ = true;
  std::size_t tree_begin_ = 0, tree_end_ = 0;  // the cache-tree extension, when any_layout
  // Looked up by path (a string_view finds a string without a copy).
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  std::unordered_map<std::string, CachedTree, PathHash, std::equal_to<>> cached_trees_;
};

}  // namespace kestrane::git
