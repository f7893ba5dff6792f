#include "core/git/commit_reads.hpp"

namespace kestrane::git {

CommitReads::CommitReads(const std::string& dir, bool staged) : dir_(dir), blobs_(dir) {
  if (staged) pending_ = std::async(std::launch::async, [dir] { return staged_changes(dir); });
}

void CommitReads::list_range(const BranchRange& range) {
  if (pending_.valid() || changes_) return;
  pending_ =
      std::async(std::launch::async, [dir = dir_, range] { return changes_between(dir, range.base, range.head); });
}

CommitReads::~CommitReads() {
  if (pending_.valid()) pending_.wait();
}

const std::vector<Change>& CommitReads::changes() {
  if (!changes_) changes_ = pending_.valid() ? pending_.get() : std::vector<Change>{};
  return *changes_;
}

}  // namespace kestrane::git
