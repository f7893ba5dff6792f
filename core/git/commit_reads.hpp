#pragma once
// The git side of a run that checks a commit, started before anything else so that
// git's processes run while the program loads its configuration and rules: the listing
// of the changes (what is staged, or what a branch changed) in the background, and the
// reader of every blob the run reads (the gate's own files, then the candidates): for a
// staged run in an ordinary work tree the index and the work tree, with git only for
// what they cannot answer; otherwise one `cat-file --batch` session.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/git/cat_file.hpp"
#include "core/git/changes.hpp"
#include "core/git/discover.hpp"

namespace kestrane::git {

class CommitReads {
 public:
  // Starts the blob session in `dir`, any directory of the work tree (git finds the top
  // level itself; the listing's paths are relative to it), and with `staged` the listing
  // of the staged changes.
  CommitReads(const std::string& dir, bool staged);
  // Starts the listing of a branch range's changes, from its merge base to its head.
  void list_range(const BranchRange& range);
  CommitReads(const CommitReads&) = delete;
  CommitReads& operator=(const CommitReads&) = delete;
  ~CommitReads();

  const std::string& directory() const { return dir_; }
  // The listing's answer, waited for on the first call; an error when none was started
  // or git failed.
  const Listing& listing();
  // The same, nullptr when there is no listing.
  const std::vector<Change>* listed();
  BlobReader& blobs() { return *blobs_; }
  // Whether the index's cache tree disagrees with its entries (cached_trees_agree): the
  // commit would hold content the listing does not show. Waits for the listing.
  bool commits_unlisted_content();

 private:
  std::string dir_;
  RememberedTopLevel top_;
  std::future<Listing> pending_;
  std::optional<Listing> changes_;
  std::unique_ptr<BlobReader> blobs_;
  bool trees_disagree_ = false;  // written by the listing, read once it is done
};

}  // namespace kestrane::git
