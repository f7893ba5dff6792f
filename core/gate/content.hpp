#pragma once
// Where the rules read a candidate's text from: the working tree (file and all-files
// runs) or the index (staged runs, so that what is checked is what is committed).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/cat_file.hpp"

namespace kestrane {

class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // The raw bytes of a candidate, or nullopt when it cannot be read (deleted, unreadable).
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // The same bytes handed to `consume` in order, in pieces of any size, so that a large
  // file need not sit in memory whole. False when the candidate cannot be read; pieces
  // already handed on before a failure are to be dropped by the caller.
  virtual bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume);
};

class WorktreeContent final : public ContentSource {
 public:
  explicit WorktreeContent(std::string root) : root_(std::move(root)) {}
  std::optional<std::string> read(const std::string& path) override;
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  std::string root_;
};

// The staged blobs of `paths`, looked up with a single `git cat-file --batch` process.
// Blobs up to a block are held from that one read; larger ones (and any beyond a total
// held budget) stream from git when read, so that memory stays bounded by a block
// whatever the size of the files staged. A path whose working-tree file is larger than a
// block is left out of the batch and streamed by name, so that it is read only once.
class IndexContent final : public ContentSource {
 public:
  IndexContent(const std::string& root, const std::vector<std::string>& paths);
  std::optional<std::string> read(const std::string& path) override;
  // A held blob without a copy, a larger one in pieces straight from git.
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  struct Staged {
    git::BlobEntry blob;  // not found: deleted or not a file
    bool sized = true;    // false: not looked up yet, streamed by name when read
  };
  std::string root_;
  std::map<std::string, Staged> blobs_;
};

}  // namespace kestrane
