#include "core/git/index_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/git/big_endian.hpp"
#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "core/util/text.hpp"

namespace kestrane::git {
namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kHashBytes = 20;
// ctime, mtime (8 bytes each), dev, ino, mode, uid, gid, size (4 each), the object id,
// the flags.
constexpr std::size_t kFixedBytes = 40 + kHashBytes + 2;
constexpr std::uint16_t kExtendedFlag = 0x4000;
constexpr std::uint16_t kNameMask = 0x0FFF;
// The extended flags git writes: intent-to-add and skip-worktree. Any other bit is a
// format git itself refuses.
constexpr std::uint16_t kIntentToAdd = 0x2000;
constexpr std::uint16_t kKnownExtended = kIntentToAdd | 0x4000;

// git's offset varint (version 4 path compression): nullopt past the end or on overflow.
std::optional<std::size_t> varint(const unsigned char*& at, const unsigned char* end) {
  if (at == end) return std::nullopt;
  unsigned char c = *at++;
  std::size_t value = c & 0x7F;
  while ((c & 0x80) != 0) {
    if (at == end || value > (std::size_t{1} << 48)) return std::nullopt;
    c = *at++;
    value = ((value + 1) << 7) | (c & 0x7F);
  }
  return value;
}

// git's order: the bytes, then the length.
bool before(std::string_view a, std::string_view b) { return a < b; }

}  // namespace

std::string IndexEntry::oid_hex() const { return object_id_hex(oid); }

std::optional<IndexFile> IndexFile::parse(std::string_view bytes) {
  IndexFile index;
  index.bytes_.assign(bytes);
  if (!index.take()) return std::nullopt;
  return index;
}

bool IndexFile::take(bool any_layout) {
  const std::string_view bytes = bytes_;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < kHeaderBytes + kHashBytes || bytes.size() > UINT32_MAX || std::memcmp(data, "DIRC", 4) != 0)
    return false;
  const std::uint32_t version = be32(data + 4);
  if (version < 2 || version > 4) return false;
  const std::uint32_t count = be32(data + 8);
  const unsigned char* at = data + kHeaderBytes;
  const unsigned char* const end = data + bytes.size() - kHashBytes;
  // Every entry takes more than its fixed part: a count the file cannot hold is corrupt.
  if (count > (bytes.size() - kHeaderBytes) / kFixedBytes) return false;

  slots_.reserve(count);
  std::string previous;  // version 4: each name is told as a change of the one before
  for (std::uint32_t i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(end - at) < kFixedBytes) return false;
    const unsigned char* entry = at;
    const std::uint16_t flags = be16(entry + 60);
    at += kFixedBytes;
    if ((flags & kExtendedFlag) != 0) {
      if (version < 3 || end - at < 2 || (be16(at) & ~kKnownExtended) != 0) return false;
      if (be16(at) != 0) plain_ = false;
      if ((be16(at) & kIntentToAdd) != 0) intent_to_add_ = true;
      at += 2;
    }
    std::optional<std::size_t> strip;
    if (version == 4 && !(strip = varint(at, end))) return false;
    const auto* nul = static_cast<const unsigned char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
    if (nul == nullptr) return false;
    const std::string_view tail(reinterpret_cast<const char*>(at), static_cast<std::size_t>(nul - at));
    std::string_view name = tail;
    std::size_t name_at = static_cast<std::size_t>(at - data);
    if (version == 4) {
      if (*strip > previous.size()) return false;
      previous.resize(previous.size() - *strip);
      previous.append(tail);
      name = previous;
      name_at = names_.size();
      at = nul + 1;
    } else {
      // The entry is padded with one to eight NULs to a multiple of eight bytes.
      const std::size_t length = ((static_cast<std::size_t>(at - entry) + name.size() + 8) & ~std::size_t{7});
      if (length > static_cast<std::size_t>(end - entry)) return false;
      at = entry + length;
    }
    if ((name.empty() && !any_layout) || ((flags & kNameMask) != kNameMask && (flags & kNameMask) != name.size()))
      return false;
    if (any_layout) continue;
    if (((flags >> 12) & 3) != 0) {  // a conflict's stages 1 to 3
      plain_ = false;
      conflicts_ = true;
      continue;
    }
    if (!slots_.empty() && !before(path_of(slots_.back()), name)) return false;
    if (version == 4) names_.append(name);
    slots_.push_back(Slot{.entry = static_cast<std::uint32_t>(entry - data),
                          .name = static_cast<std::uint32_t>(name_at),
                          .length = static_cast<std::uint32_t>(name.size())});
  }

  // Extensions: a signature that starts with an upper-case letter is optional
  // information (the cache tree, resolve-undo, ...); any other one changes what the
  // entries mean (a split or sparse index) and is git's business.
  while (end - at >= 8) {
    if ((at[0] < 'A' || at[0] > 'Z') && !any_layout) return false;
    const bool tree = std::memcmp(at, "TREE", 4) == 0;
    const std::uint32_t length = be32(at + 4);
    if (length > static_cast<std::size_t>(end - at - 8)) return false;
    if (any_layout) {
      if (tree) {
        tree_begin_ = static_cast<std::size_t>(at - data);
        tree_end_ = tree_begin_ + 8 + length;
      }
      at += 8 + length;
      continue;
    }
    at += 8;
    // An optional record: one that does not read is as good as none.
    if (tree) {
      const unsigned char* node = at;
      std::string path;
      if (!take_cache_tree(node, at + length, path, 0) || node != at + length) {
        cached_trees_.clear();
        cache_tree_read_ = false;
      }
    }
    at += length;
  }
  return true;
}

// One cache-tree record and, depth first, its subdirectories':
// "<name>\0<entries> <subtrees>\n", then the tree id when <entries> is not -1.
bool IndexFile::take_cache_tree(const unsigned char*& at, const unsigned char* end, std::string& path, int depth) {
  if (depth > 4096) return false;
  const auto* nul = static_cast<const unsigned char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
  if (nul == nullptr) return false;
  // `path` is the parent's on entry and on return; this record's while it is read.
  const std::size_t parent = path.size();
  if (!path.empty()) path += '/';
  path.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(nul - at));
  at = nul + 1;
  const auto number = [&](long long& value) {
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const unsigned char* digits = at;
    value = 0;
    while (at < end && *at >= '0' && *at <= '9' && value < (1LL << 40)) value = value * 10 + (*at++ - '0');
    if (at == digits) return false;
    if (negative) value = -value;
    return true;
  };
  long long entries = 0, subtrees = 0;
  if (!number(entries) || at >= end || *at++ != ' ' || !number(subtrees) || subtrees < 0 || at >= end || *at++ != '\n')
    return false;
  if (entries >= 0) {
    if (end - at < 20) return false;
    CachedTree record;
    record.entries = static_cast<std::size_t>(entries);
    std::memcpy(record.oid.data(), at, 20);
    at += 20;
    cached_trees_.insert_or_assign(path, record);
  }
  for (long long k = 0; k < subtrees; ++k)
    if (!take_cache_tree(at, end, path, depth + 1)) return false;
  path.resize(parent);
  return true;
}

const IndexFile::CachedTree* IndexFile::cached_tree(std::string_view dir) const {
  auto it = cached_trees_.find(dir);
  return it == cached_trees_.end() ? nullptr : &it->second;
}

IndexEntry IndexFile::entry_of(const Slot& slot) const {
  const auto* entry = reinterpret_cast<const unsigned char*>(bytes_.data()) + slot.entry;
  IndexEntry value;
  value.mode = be32(entry + 24);
  value.size = be32(entry + 36);
  std::memcpy(value.oid.data(), entry + 40, kHashBytes);
  value.flagged = (be16(entry + 60) & kExtendedFlag) != 0 && be16(entry + kFixedBytes) != 0;
  return value;
}

std::optional<std::filesystem::path> IndexFile::path_in(const std::string& top_level) {
  // The object format is a setting of the repository; only SHA-1 ids are read here.
  auto config = util::read_file(std::filesystem::path(top_level) / ".git" / "config");
  if (!config || util::to_lower_ascii(*config).find("objectformat") != std::string::npos) return std::nullopt;
  const char* named = std::getenv("GIT_INDEX_FILE");
  if (named == nullptr) return std::filesystem::path(top_level) / ".git" / "index";
  if (*named == '\0') return std::nullopt;
  // git reads a relative name from the top level it has moved to: a hook of a plain
  // `git commit` gets ".git/index".
  return *named == '/' ? std::filesystem::path(named) : std::filesystem::path(top_level) / named;
}

std::optional<std::string> IndexFile::without_cache_tree(std::string_view bytes) {
  IndexFile index;
  index.bytes_.assign(bytes);
  if (!index.take(true)) return std::nullopt;
  if (index.tree_end_ == 0) return std::string(bytes);
  std::string out(bytes.substr(0, index.tree_begin_));
  out.append(bytes.substr(index.tree_end_, bytes.size() - kHashBytes - index.tree_end_));
  const auto checksum = util::sha1_digest({}, out);
  out.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  return out;
}

std::optional<IndexFile> IndexFile::read(const std::string& top_level) {
  const auto file = path_in(top_level);
  if (!file) return std::nullopt;
  auto bytes = util::read_file(*file);
  if (!bytes) return std::nullopt;
  IndexFile index;
  index.bytes_ = std::move(*bytes);
  if (!index.take()) return std::nullopt;
  return index;
}

std::optional<IndexEntry> IndexFile::find(std::string_view path) const {
  auto it = std::lower_bound(slots_.begin(), slots_.end(), path,
                             [&](const Slot& slot, std::string_view wanted) { return before(path_of(slot), wanted); });
  if (it == slots_.end() || path_of(*it) != path) return std::nullopt;
  return entry_of(*it);
}

}  // namespace kestrane::git
