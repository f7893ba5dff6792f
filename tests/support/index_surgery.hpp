#pragma once
// Hand-made indexes: what a program writing .git/index itself can do that git never
// does. Each rewrite keeps the file's layout and writes its checksum again.
#include <string>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {

// Writes a tree object holding one file `name` with `content` into the repository and
// returns its id (hex): content no index entry holds.
std::string tree_holding(const TempRepo& repo, const std::string& name, const std::string& content);
// Rebuilds the cache tree of the index from its entries, keeping what is staged: the
// command a refused run names.
bool rebuild_cache_tree(const TempRepo& repo);

// Makes the valid cache-tree record whose tree is `from` (hex) name `to` (hex) instead,
// in `index` (relative to the repository; its .git/index when empty).
void repoint_cached_tree(const TempRepo& repo, const std::string& from, const std::string& to,
                         const std::string& index = "");
// Makes the entry count of the valid cache-tree record whose tree is `tree` (hex) read
// `count` (as many digits as the count it replaces).
void recount_cached_tree(const TempRepo& repo, const std::string& tree, const std::string& count);

// Replaces the first `from` inside the cache-tree extension with `to` (any length), and
// writes the extension's length again.
void edit_cache_tree(const TempRepo& repo, const std::string& from, const std::string& to);

}  // namespace kestrane::test
