#include "core/gate/content.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>

#include "core/git/worktree_blob.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane {
namespace {

// Blobs up to a block are held whole; larger ones stream in blocks.
constexpr std::size_t kBlockBytes = util::kTextBlockBytes;
// Staged blobs held in memory together at most; the rest stream from git when read.
constexpr std::size_t kHeldBytes = 64 * kBlockBytes;

// The size of the working-tree copy hints at the staged one: what a person stages is
// mostly what is on disk.
bool large_in_worktree(const std::filesystem::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > kBlockBytes;
}

}  // namespace

IndexContent::IndexContent(const std::string& root, const std::vector<std::string>& paths, const std::string& commit,
                           git::BlobReader* session, const std::map<std::string, std::string>& oids,
                           const std::map<std::string, std::string>& named)
    : root_(root) {
  // One `git cat-file --batch` for every path: ":0:<path>" names the staged blob,
  // "<commit>:<path>" the committed one.
  const std::string prefix = commit.empty() ? std::string(":0:") : commit + ":";
  std::vector<std::string> names;
  std::vector<Staged*> asked;
  std::size_t held = 0;  // bytes taken from the working tree
  for (const auto& path : paths) {
    auto [it, added] = blobs_.try_emplace(path);
    if (!added) continue;
    if (auto object = named.find(path); object != named.end()) {
      names.push_back(object->second);
      asked.push_back(&it->second);
      continue;
    }
    if (large_in_worktree(util::join(std::filesystem::path(root_), path))) {
      it->second.blob = {.found = true, .oid = prefix + path, .size = 0, .bytes = std::nullopt};
      it->second.sized = false;
      continue;
    }
    if (auto oid = oids.find(path); oid != oids.end()) {
      if (auto bytes = git::worktree_blob(root_, path, oid->second, std::min(kBlockBytes, kHeldBytes - held))) {
        held += bytes->size();
        const std::size_t size = bytes->size();
        it->second.blob = {.found = true, .oid = oid->second, .size = size, .bytes = std::move(bytes)};
        continue;
      }
    }
    names.push_back(prefix + path);
    asked.push_back(&it->second);
  }
  const git::HoldLimits limits{.perBlob = kBlockBytes, .total = kHeldBytes - held};
  auto entries = session ? session->read(names, limits) : git::read_blob_entries(root, names, limits);
  for (std::size_t i = 0; i < asked.size(); ++i) asked[i]->blob = std::move(entries[i]);
}

std::optional<std::string> IndexContent::read(const std::string& path) {
  auto it = blobs_.find(path);
  if (it == blobs_.end() || !it->second.blob.found) return std::nullopt;
  if (it->second.blob.bytes) return it->second.blob.bytes;
  std::string whole;
  whole.reserve(it->second.blob.size);
  if (!read_blocks(path, [&](std::string_view piece) { whole.append(piece); })) return std::nullopt;
  return whole;
}

bool IndexContent::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  auto it = blobs_.find(path);
  if (it == blobs_.end() || !it->second.blob.found) return false;
  const git::BlobEntry& blob = it->second.blob;
  if (blob.bytes) {
    consume(*blob.bytes);
    return true;
  }
  return git::stream_blob(root_, blob.oid, it->second.sized ? std::optional(blob.size) : std::nullopt, consume);
}

}  // namespace kestrane
