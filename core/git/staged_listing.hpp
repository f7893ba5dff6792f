#pragma once
// What a commit would change, found without starting git in the plain case: HEAD's tree
// (read from the object store) against the index (read in-process), entry by entry.
// The answer is what `git diff --cached --raw -M --no-relative` prints, and it is given
// only where it cannot differ from it: anything that could pair a deletion with an
// addition as a rename, a submodule among the changes, conflicts, intent-to-add or
// skip-worktree entries, replaced or grafted history, a diff order file, or an object the
// store cannot read, and the caller asks git.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/git/changes.hpp"
#include "core/git/index_file.hpp"

namespace kestrane::git {

// `top_level`: an ordinary work tree's (plain_top_level); `index`, when given, its index
// as IndexFile::read gave it. `passed_over`, when given, receives the directories ("dir/",
// "" for the top) whose cache-tree record is HEAD's own tree, whose entries were not read.
std::optional<std::vector<Change>> read_staged_changes(const std::string& top_level, const IndexFile* index = nullptr,
                                                       std::set<std::string>* passed_over = nullptr);

}  // namespace kestrane::git
