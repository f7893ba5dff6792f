#pragma once
// Where the rules read a candidate's text from in a staged run: the index, so that what
// is checked is what is committed. File and all-files runs read the working tree
// (util::DirectoryFiles).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/cat_file.hpp"
#include "core/util/text_source.hpp"

namespace kestrane {

// The staged blobs of `paths`, looked up with a single `git cat-file --batch` process.
// Blobs up to a block are held from that one read; larger ones (and any beyond a total
// held budget) stream from git when read, so that memory stays bounded by a block
// whatever the size of the files staged. A path whose working-tree file is larger than a
// block is left out of the batch and streamed by name, so that it is read only once.
class IndexContent final : public util::TextSource {
 public:
  // With a `commit`, the blobs of that commit's tree instead of the index's.
  // `session`, when given, answers the batch instead of a cat-file of its own. `oids`
  // names the blob a path holds, when known (the listing of the changes says it): a
  // working-tree file that hashes to it is read from disk, and git is not asked.
  // `named` gives paths whose text is another object's (what a link names): path ->
  // object id, read by that id.
  IndexContent(const std::string& root, const std::vector<std::string>& paths, const std::string& commit = {},
               git::BlobReader* session = nullptr, const std::map<std::string, std::string>& oids = {},
               const std::map<std::string, std::string>& named = {});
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
