#include "core/content.hpp"

#include <filesystem>

#include "core/git/cat_file.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane {

std::optional<std::string> WorktreeContent::read(const std::string& path) {
  auto data = util::read_file(util::join(std::filesystem::path(root_), path));
  if (!data) return std::nullopt;
  return std::move(*data);
}

IndexContent::IndexContent(const std::string& root, const std::vector<std::string>& paths) {
  // One `git cat-file --batch` for every path: ":0:<path>" names the staged blob.
  std::vector<std::string> names;
  std::vector<const std::string*> asked;
  for (const auto& path : paths) {
    if (blobs_.contains(path)) continue;
    blobs_.emplace(path, std::nullopt);
    names.push_back(":0:" + path);
    asked.push_back(&path);
  }
  auto blobs = git::read_blobs(root, names);
  for (std::size_t i = 0; i < asked.size(); ++i) blobs_[*asked[i]] = std::move(blobs[i]);
}

std::optional<std::string> IndexContent::read(const std::string& path) {
  auto it = blobs_.find(path);
  if (it == blobs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kestrane
