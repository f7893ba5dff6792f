#pragma once
// Whether the tree `git commit` writes from an index is the one its entries make. git
// takes a directory's tree from the index's cache tree whenever the directory's record
// is valid, and never reads the entries below it. git keeps its records true, but a
// hand-made index can hold a valid record that names another tree: the commit would
// then hold content that neither the entries nor `git diff --cached` show.
#include <optional>
#include <set>
#include <string>

#include "core/git/index_file.hpp"

namespace kestrane::git {

// true when every valid record names the tree, and counts the entries, that the index's
// entries make below it. `passed_over`: directories ("dir/", "" for the top) a listing
// found recorded as HEAD's own tree (a commit brings nothing new there, whatever their
// entries say): their entries are not read and their record stands for them. nullopt
// for an index the check does not model: conflicts, intent-to-add entries (which git
// leaves out of its trees), a cache tree this reader cannot read (git reads some such,
// and may take records from them).
std::optional<bool> cached_trees_agree(const IndexFile& index, const std::set<std::string>& passed_over = {});

// The same question asked of git, for an index the check above does not take (a split or
// sparse index, intent-to-add entries, ...): the tree `git write-tree` makes from a
// private copy of the index against the one it makes from a copy without the cache
// tree. Outside an ordinary work tree git names the index, which is then checked here
// when the check above takes it. The tree objects git writes into the repository are ones the commit writes too.
// nullopt when neither can tell: no index, SHA-256 ids, or git cannot write a tree (an
// index with conflicts, which git does not commit).
// `dir`: any directory of the work tree; `top_level`: its top level when it is an ordinary
// work tree (plain_top_level), which says where the index is without asking git.
std::optional<bool> cached_trees_agree_by_git(const std::string& dir, const std::optional<std::string>& top_level);

}  // namespace kestrane::git
