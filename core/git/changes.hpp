#pragma once
// What a commit would change: the staged paths with their status and blob, and the
// renames git detects, all read NUL-separated so that every path is exact.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::git {

struct Change {
  char status = 'M';       // git's letter: A, M, D, R, T, U, ...
  std::string path;        // the path in the index (the new path of a rename)
  std::string oldPath;     // renames only
  std::string blob;        // object id of the staged content; empty when there is none
  std::uint32_t mode = 0;  // the new side's mode (0120000: a symbolic link); 0 when unknown
};

// A listing of changes, or a sentence naming the git command that failed and why. A
// failed listing is never an empty one: a gate that took it for one would pass a commit
// it never looked at.
using Listing = std::expected<std::vector<Change>, std::string>;

// `git diff --cached` between HEAD (or the empty tree) and the index, renames detected,
// in git's order, every path of the repository whatever directory git runs in (a
// `diff.relative` setting would otherwise hide the changes outside it).
Listing list_staged_changes(const std::string& root);

// `git diff` between two commits (object ids), renames detected, in git's order.
Listing list_changes_between(const std::string& root, const std::string& from, const std::string& to);

// What a branch adds: from the merge base of `base` and HEAD to HEAD, as
// `git diff base...HEAD` takes it, both as object ids.
struct BranchRange {
  std::string base;  // the merge base
  std::string head;
};

// The error is a complete sentence for the user: a name that is not a commit, or no
// common history (which in a shallow clone means too little was fetched).
std::expected<BranchRange, std::string> branch_range(const std::string& root, const std::string& base);

// Current path -> path at `commit`, following the renames of every commit after `commit`
// up to HEAD and then `staged` (new -> old, the renames of the commit being made).
// Chains resolve to the first path.
std::map<std::string, std::string> renames_since(const std::string& root, const std::string& commit,
                                                 const std::map<std::string, std::string>& staged);

// The newest commit that changed `path` (repository-relative), or nullopt when none did.
std::optional<std::string> last_commit_touching(const std::string& root, const std::string& path);

// The renames among `changes`, new path -> old path.
std::map<std::string, std::string> renames_of(const std::vector<Change>& changes);

}  // namespace kestrane::git
