#include "core/git/commit_reads.hpp"

#include <set>

#include "core/git/cached_trees.hpp"
#include "core/git/index_file.hpp"
#include "core/git/staged_blobs.hpp"
#include "core/git/staged_listing.hpp"

namespace kestrane::git {
namespace {

// The listing thread of a staged run in an ordinary work tree: the index read (handed to
// the blob reader through `read_index`), the changes listed without git where that is
// exact, and the cache tree checked against the entries (`disagree`).
Listing list_from_index(const std::string& dir, const std::string& top,
                        std::promise<std::shared_ptr<const IndexFile>>& read_index, bool& disagree) {
  auto read = IndexFile::read(top);
  const std::shared_ptr<const IndexFile> index = read ? std::make_shared<const IndexFile>(std::move(*read)) : nullptr;
  read_index.set_value(index);
  std::set<std::string> passed_over;
  auto changes = index ? read_staged_changes(top, index.get(), &passed_over) : std::nullopt;
  // git's listing reads every entry; nothing is passed over then.
  if (!changes) passed_over.clear();
  auto agree = index ? cached_trees_agree(*index, passed_over) : std::nullopt;
  // What the check in-process does not take (split or sparse indexes, intent-to-add
  // entries, ...) is asked of git.
  if (!agree) agree = cached_trees_agree_by_git(dir, top);
  disagree = agree == false;
  if (changes) return std::move(*changes);
  return list_staged_changes(dir);
}

}  // namespace

CommitReads::CommitReads(const std::string& dir, bool staged) : dir_(dir), top_(dir) {
  if (!staged || !top_.answer()) {
    if (staged)
      pending_ = std::async(std::launch::async, [this, dir] {
        auto changes = list_staged_changes(dir);
        trees_disagree_ = cached_trees_agree_by_git(dir, std::nullopt) == false;
        return changes;
      });
    blobs_ = std::make_unique<BlobSession>(dir);
    return;
  }
  // An ordinary work tree: its index is read once, for the listing (made without git
  // where that is exact) and for the blobs, on the listing's thread while the
  // configuration loads.
  std::promise<std::shared_ptr<const IndexFile>> read_index;
  std::shared_future<std::shared_ptr<const IndexFile>> coming = read_index.get_future().share();
  pending_ =
      std::async(std::launch::async, [this, dir, top = *top_.answer(), read_index = std::move(read_index)]() mutable {
        return list_from_index(dir, top, read_index, trees_disagree_);
      });
  blobs_ = std::make_unique<StagedBlobs>(
      dir, *top_.answer(), [this] { return listed(); }, std::move(coming));
}

void CommitReads::list_range(const BranchRange& range) {
  if (pending_.valid() || changes_) return;
  pending_ =
      std::async(std::launch::async, [dir = dir_, range] { return list_changes_between(dir, range.base, range.head); });
}

CommitReads::~CommitReads() {
  if (pending_.valid()) pending_.wait();
}

const Listing& CommitReads::listing() {
  if (!changes_)
    changes_ = pending_.valid() ? pending_.get() : Listing(std::unexpected("no listing of changes was started"));
  return *changes_;
}

const std::vector<Change>* CommitReads::listed() {
  const Listing& found = listing();
  return found ? &*found : nullptr;
}

bool CommitReads::commits_unlisted_content() {
  listed();
  return trees_disagree_;
}

}  // namespace kestrane::git
