#include "core/git/commit_reads.hpp"

#include "core/git/staged_blobs.hpp"

namespace kestrane::git {

CommitReads::CommitReads(const std::string& dir, bool staged) : dir_(dir), top_(dir) {
  if (staged) pending_ = std::async(std::launch::async, [dir] { return list_staged_changes(dir); });
  if (staged && top_.answer()) blobs_ = std::make_unique<StagedBlobs>(dir, *top_.answer(), [this] { return listed(); });
  else blobs_ = std::make_unique<BlobSession>(dir);
}

void CommitReads::list_range(const BranchRange& range) {
  if (pending_.valid() || changes_) return;
  pending_ =
      std::async(std::launch::async, [dir = dir_, range] { return list_changes_between(dir, range.base, range.head); });
}

CommitReads::~CommitReads() {
  if (pending_.valid()) pending_.wait();
}

const std::vector<Change>* CommitReads::listed() {
  if (!changes_) changes_ = pending_.valid() ? pending_.get() : std::optional<std::vector<Change>>();
  return *changes_ ? &**changes_ : nullptr;
}

const std::vector<Change>& CommitReads::changes() {
  static const std::vector<Change> kNone;
  const std::vector<Change>* found = listed();
  return found ? *found : kNone;
}

}  // namespace kestrane::git
