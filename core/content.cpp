/*
 * Implements the two sources of candidate text. The working tree reads files from disk relative to
 * its root. The index form fetches every staged blob in its constructor and then serves reads from
 * memory. By default, read_blocks reads the whole text and hands it on in one piece. The working
 * tree streams only files larger than one block, and the index hands over the blob it already
 * holds.
 */
#include "core/content.hpp"

#include <filesystem>

#include "core/git/cat_file.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane {
namespace {

// Files up to this size are read in one piece; larger ones stream in blocks this big.
constexpr std::size_t kBlockBytes = 1024 * 1024;

}  // namespace

bool ContentSource::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  std::optional<std::string> bytes = read(path);
  if (!bytes) return false;
  consume(*bytes);
  return true;
}

std::optional<std::string> WorktreeContent::read(const std::string& path) {
  auto data = util::read_file(util::join(std::filesystem::path(root_), path));
  if (!data) return std::nullopt;
  return std::move(*data);
}

bool WorktreeContent::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  const std::filesystem::path full = util::join(std::filesystem::path(root_), path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(full, ec);
  // A file whose size cannot be learned, or of at most 1 MiB, takes the one-piece path. A 3 MiB
  // file is streamed in kBlockBytes pieces instead.
  if (ec || size <= kBlockBytes) return ContentSource::read_blocks(path, consume);
  return util::read_file_blocks(full, kBlockBytes, consume).has_value();
}

IndexContent::IndexContent(const std::string& root, const std::vector<std::string>& paths) {
  // One `git cat-file --batch` for every path: ":0:<path>" names the staged blob.
  std::vector<std::string> names;
  std::vector<const std::string*> asked;
  for (const auto& path : paths) {
    // A path listed twice is asked for once. `asked` points into `paths` and is paired with the
    // results by index in the loop below.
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
  // A path never given to the constructor reads as unreadable, the same as a deleted one.
  if (it == blobs_.end()) return std::nullopt;
  return it->second;
}

bool IndexContent::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  auto it = blobs_.find(path);
  if (it == blobs_.end() || !it->second) return false;
  consume(*it->second);
  return true;
}

}  // namespace kestrane
