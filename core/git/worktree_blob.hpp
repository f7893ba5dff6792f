#pragma once
// A blob read from the work tree instead of from git: exact whenever the file's content
// hashes to the blob's object id, which is what a commit usually holds (a person stages
// what is on disk; a CI checkout is the commit it checks).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::git {

// The work tree file at `path` (relative to `top`) when it is a regular file of at most
// `room` bytes whose SHA-1 blob id is `oid`; nullopt otherwise (the caller asks git).
std::optional<std::string> worktree_blob(const std::string& top, std::string_view path, std::string_view oid,
                                         std::size_t room);

}  // namespace kestrane::git
