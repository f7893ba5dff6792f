#pragma once
// The blobs of the commit being made, read without git wherever the answer is exact:
// - a staged path's content is its work tree file when that file hashes to the object
//   id the index holds for it (what a person stages is mostly what is on disk);
// - a path the commit does not change holds in HEAD what it holds in the index.
// Everything else (a file changed since it was staged, a link, a path the commit
// changes in HEAD, an index this program does not read) goes to one git session,
// started only when it is first needed.
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/git/cat_file.hpp"
#include "core/git/changes.hpp"
#include "core/git/index_file.hpp"

namespace kestrane::git {

class StagedBlobs final : public BlobReader {
 public:
  // `top_level`: an ordinary work tree's (plain_top_level), `dir` any directory in it.
  // `listing` gives the staged changes when asked, or nullptr when git could not list
  // them.
  // `index`, when given, is the index already read (nullptr: none could be); otherwise
  // it is read when first needed.
  StagedBlobs(const std::string& dir, std::string top_level, std::function<const std::vector<Change>*()> listing,
              std::optional<std::shared_ptr<const IndexFile>> index = std::nullopt);
  // The same with the index being read elsewhere: `coming` gives it when first needed.
  StagedBlobs(const std::string& dir, std::string top_level, std::function<const std::vector<Change>*()> listing,
              std::shared_future<std::shared_ptr<const IndexFile>> coming);

  std::vector<BlobEntry> read(const std::vector<std::string>& names, HoldLimits limits = {}) override;
  void ask_ahead(const std::vector<std::string>& names) override;
  void close() override;
  // Whether git had to be asked (for the tests).
  bool asked_git() const { return session_.started(); }

 private:
  const IndexFile* index();
  // The answer for ":0:<path>" without git, or nullopt when git must answer.
  std::optional<BlobEntry> staged(std::string_view path, std::size_t room);
  // Whether HEAD holds at `path` what the index holds: the commit does not change it.
  bool unchanged(std::string_view path);

  std::string top_;
  std::function<const std::vector<Change>*()> listing_;
  // Staged answers already given, by path, while they stay small together: HEAD's copy of
  // an unchanged gate file is asked for after its staged copy, once the listing is in,
  // and need not be read and hashed twice. Dropped by close().
  std::map<std::string, BlobEntry, std::less<>> answered_;
  std::size_t answered_bytes_ = 0;
  std::optional<std::shared_ptr<const IndexFile>> index_;  // read on first use
  std::optional<std::shared_future<std::shared_ptr<const IndexFile>>> coming_;
  BlobSession session_;
};

}  // namespace kestrane::git
