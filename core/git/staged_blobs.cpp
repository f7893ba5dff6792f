/*
 * Answers blob reads for the commit being made, and asks the BlobSession only for names it cannot
 * answer exactly from the work tree. read() sends each ":0:<path>" name, and each "HEAD:<path>"
 * whose path no staged change touches, to staged(). staged() finds the path's index entry and
 * takes the work tree file when it hashes to that entry's id. Every other name goes to the session
 * in one batch, and its answer goes back into the name's own slot. The index comes from the
 * constructor, from a shared future, or from a read on first use, and once obtained it is kept
 * even when it could not be read. Answers are remembered by path within a byte budget until
 * close().
 */
#include "core/git/staged_blobs.hpp"

#include <algorithm>
#include <chrono>

#include "core/git/worktree_blob.hpp"

namespace kestrane::git {
namespace {

// ":0:" is git's name for stage 0 of the index and "HEAD:" for the commit's tree; a path follows
// each.
constexpr std::string_view kStagedPrefix = ":0:";
constexpr std::string_view kHeadPrefix = "HEAD:";
// Git mode bits: the mask keeps the object type, and the next two values are the types of a
// regular file and of a submodule (gitlink).
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kRegularFile = 0100000;
constexpr std::uint32_t kSubmodule = 0160000;
// Staged content kept for a second question about the same path.
constexpr std::size_t kRememberedBytes = 4 << 20;

}  // namespace

StagedBlobs::StagedBlobs(const std::string& dir, std::string top_level,
                         std::function<const std::vector<Change>*()> listing,
                         std::optional<std::shared_ptr<const IndexFile>> index)
    : top_(std::move(top_level)),
      listing_(std::move(listing)),
      index_(std::move(index)),
      session_(dir, BlobSession::Start::OnFirstUse) {}

StagedBlobs::StagedBlobs(const std::string& dir, std::string top_level,
                         std::function<const std::vector<Change>*()> listing,
                         std::shared_future<std::shared_ptr<const IndexFile>> coming)
    : StagedBlobs(dir, std::move(top_level), std::move(listing)) {
  coming_ = std::move(coming);
}

// Sources in order: the index given or already taken, the future (whose get() blocks until it is
// ready), then a read of top_'s index. The result, null included, is stored, so later calls
// neither wait nor read again.
const IndexFile* StagedBlobs::index() {
  if (!index_ && coming_) index_ = coming_->get();
  if (!index_) {
    auto read = IndexFile::read(top_);
    index_ = read ? std::make_shared<const IndexFile>(std::move(*read)) : nullptr;
  }
  return index_->get();
}

std::optional<BlobEntry> StagedBlobs::staged(std::string_view path, std::size_t room) {
  // A remembered answer larger than this call's room is withheld; nullopt lets git answer within
  // the limits.
  if (auto known = answered_.find(path); known != answered_.end()) {
    if (known->second.bytes && known->second.bytes->size() > room) return std::nullopt;
    return known->second;
  }
  const IndexFile* file = index();
  if (file == nullptr) return std::nullopt;
  const auto entry = file->find(path);
  // A path absent from the index has no staged blob: the answer is an empty entry, not a question
  // for git.
  if (!entry) return BlobEntry{};  // not staged
  // A submodule's entry names a commit, which is no blob.
  if ((entry->mode & kTypeMask) == kSubmodule && !entry->flagged) return BlobEntry{};
  // Links, other types and flagged entries need git; a flagged submodule also ends up here.
  if ((entry->mode & kTypeMask) != kRegularFile || entry->flagged) return std::nullopt;
  std::string oid = entry->oid_hex();
  auto bytes = worktree_blob(top_, path, oid, room);
  if (!bytes) return std::nullopt;
  const std::size_t size = bytes->size();
  BlobEntry answer{.found = true, .oid = std::move(oid), .size = size, .bytes = std::move(bytes)};
  // Kept only while the total stays within 4 MiB; a blob that would pass it is still returned but
  // is not remembered.
  if (answered_bytes_ + size <= kRememberedBytes) {
    answered_bytes_ += size;
    answered_.emplace(path, answer);
  }
  return answer;
}

bool StagedBlobs::unchanged(std::string_view path) {
  const std::vector<Change>* changes = listing_ ? listing_() : nullptr;
  if (changes == nullptr) return false;
  // An unknown listing (nullptr) counts as changed, so HEAD's copy goes to git; a rename source
  // (oldPath) also counts as changed.
  return std::ranges::none_of(*changes, [&](const Change& c) { return c.path == path || c.oldPath == path; });
}

std::vector<BlobEntry> StagedBlobs::read(const std::vector<std::string>& names, HoldLimits limits) {
  std::vector<BlobEntry> entries(names.size());
  std::vector<std::string> to_git;
  std::vector<std::size_t> slots;
  std::size_t held = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    std::optional<BlobEntry> answer;
    if (name.starts_with(kStagedPrefix)) {
      // room is the smaller of the per-blob limit and what the total leaves: with perBlob 1 MiB,
      // total 3 MiB and 2.5 MiB held, room is 0.5 MiB. Each in-process answer fits its room, so
      // held never passes total and total - held does not wrap.
      answer = staged(name.substr(kStagedPrefix.size()), std::min(limits.perBlob, limits.total - held));
    } else if (name.starts_with(kHeadPrefix) && unchanged(name.substr(kHeadPrefix.size()))) {
      answer = staged(name.substr(kHeadPrefix.size()), std::min(limits.perBlob, limits.total - held));
    }
    if (!answer) {
      to_git.push_back(names[i]);
      slots.push_back(i);
      continue;
    }
    if (answer->bytes) held += answer->bytes->size();
    entries[i] = std::move(*answer);
  }
  if (to_git.empty()) return entries;
  // Only the room left after the in-process answers is offered; answered[k] belongs to the name at
  // slots[k].
  auto answered = session_.read(to_git, HoldLimits{.perBlob = limits.perBlob, .total = limits.total - held});
  for (std::size_t k = 0; k < slots.size(); ++k) entries[slots[k]] = std::move(answered[k]);
  return entries;
}

void StagedBlobs::ask_ahead(const std::vector<std::string>& names) {
  // Without an index to read, every name goes to git: it may as well start now. An index
  // still being read is not waited for (it is nearly always one read here).
  if (!index_ && coming_ && coming_->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // With an index in hand nothing is asked ahead, because read() may answer those names without
  // git.
  if (index() == nullptr) session_.ask_ahead(names);
}

// The remembered answers go as well, so a later read reads the work tree again.
void StagedBlobs::close() {
  session_.close();
  answered_.clear();
  answered_bytes_ = 0;
}

}  // namespace kestrane::git
