/*
 * Starts the staged listing on its own thread at construction; changes() takes that result once
 * and keeps it, and the destructor waits for the listing to finish.
 */
#include "core/git/staged_reads.hpp"

namespace kestrane::git {

StagedReads::StagedReads(const std::string& dir)
    : dir_(dir), pending_(std::async(std::launch::async, [dir] { return staged_changes(dir); })), blobs_(dir) {}

StagedReads::~StagedReads() {
  if (pending_.valid()) pending_.wait();
}

const std::vector<Change>& StagedReads::changes() {
  if (!changes_) changes_ = pending_.get();
  return *changes_;
}

}  // namespace kestrane::git
