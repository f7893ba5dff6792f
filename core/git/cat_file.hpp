#pragma once
// The single reader of git objects: one `git cat-file --batch -z` per call, whatever
// the names hold (newlines included).
#include <optional>
#include <string>
#include <vector>

namespace kestrane::git {

// The raw bytes of each named blob (an object id, "HEAD:<path>", ":0:<path>", ...), in
// the order asked; nullopt for a name that is missing or not a blob. All nullopt when
// git cannot run.
std::vector<std::optional<std::string>> read_blobs(const std::string& dir, const std::vector<std::string>& names);

}  // namespace kestrane::git
