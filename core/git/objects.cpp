/*
 * Reads git objects in-process from loose files and from version-2 packs. open() records the
 * objects directory and opens every pack's index and data file, refusing a store with alternates
 * or a promisor pack. read() resets the per-read inflation budget, searches each pack's id table
 * within the range its fanout gives, and falls back to the loose file. A packed entry is unpacked
 * through its chain of delta bases, which are found by offset in the same pack or by id anywhere.
 * Each result is the delta applied to its base, and a size-bounded cache keyed by pack and offset
 * is kept across reads. Any failed read, malformed field, oversize object or overlong chain yields
 * nullopt.
 */
#include "core/git/objects.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "core/git/big_endian.hpp"
#include "core/util/fd.hpp"
#include "core/util/fs.hpp"
#include "core/util/hash.hpp"

namespace kestrane::git {
namespace {

// Larger objects (or a header that claims one) are left to git.
constexpr std::uint64_t kMaxObjectBytes = 64u << 20;
// What one read may inflate in all, its delta chain included: a pack whose headers claim
// huge sizes at every step must not take the memory.
constexpr std::uint64_t kReadBudgetBytes = 256u << 20;
// Delta chains longer than this are left to git (git packs at depth 50 by default).
constexpr int kMaxDeltaDepth = 1000;
// Unpacked objects kept for the deltas that come back to them.
constexpr std::size_t kBaseCacheBytes = 16u << 20;

// Only lower-case digits are taken, so parse_object_id refuses upper-case hex.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// pread may return fewer bytes than asked, so it is called again from where it stopped. EINTR
// retries, and end of file before `length` is reached fails.
bool read_exact(int fd, std::uint64_t offset, void* out, std::size_t length) {
  auto* at = static_cast<unsigned char*>(out);
  while (length > 0) {
    const ssize_t n = ::pread(fd, at, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Inflates the zlib stream that starts at `offset` in `fd` into exactly `size` bytes.
std::optional<std::string> inflate_at(int fd, std::uint64_t offset, std::uint64_t size) {
  // The declared size is checked before `out` is allocated, so a header claiming a huge object
  // costs no memory.
  if (size > kMaxObjectBytes) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  unsigned char chunk[16384];
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = Z_OK;
  // An empty object still has a stream to end; `out` may be empty, so zlib is given a byte
  // of room it must not use.
  unsigned char spare = 0;
  if (out.empty()) {
    stream.next_out = &spare;
    stream.avail_out = 1;
  }
  // More input is read only once zlib has used all it had. If `out` fills before the stream ends,
  // the next inflate cannot progress and the loop stops without Z_STREAM_END.
  while (status == Z_OK) {
    if (stream.avail_in == 0) {
      const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      offset += static_cast<std::uint64_t>(n);
      stream.next_in = chunk;
      stream.avail_in = static_cast<uInt>(n);
    }
    status = inflate(&stream, Z_NO_FLUSH);
  }
  // Bytes after the stream's end are never inflated, so the rest of a pack does not matter. An
  // empty object passes only if zlib left the spare byte unused.
  const bool whole = status == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

// A delta's size header: seven bits a byte, least significant first.
bool delta_size(std::string_view delta, std::size_t& at, std::uint64_t& size) {
  // The shift limit allows at most ten bytes. For example, 0x90 0x01 gives 0x10 | 1 << 7 = 144,
  // and input ending while the top bit is still set fails.
  size = 0;
  for (int shift = 0; at < delta.size() && shift < 64; shift += 7) {
    const auto c = static_cast<unsigned char>(delta[at++]);
    size |= std::uint64_t{c & 0x7Fu} << shift;
    if ((c & 0x80) == 0) return true;
  }
  return false;
}

// The delta's result, charged to `budget` before it is made.
std::optional<std::string> apply_delta(const std::string& base, std::string_view delta, std::uint64_t& budget) {
  std::size_t at = 0;
  std::uint64_t base_size = 0, result_size = 0;
  // The header's base size must equal the base actually given. The result size must fit under both
  // the object cap and what is left of the read's budget.
  if (!delta_size(delta, at, base_size) || !delta_size(delta, at, result_size) || base_size != base.size() ||
      result_size > kMaxObjectBytes || result_size > budget)
    return std::nullopt;
  budget -= result_size;
  std::string out;
  out.reserve(static_cast<std::size_t>(result_size));
  while (at < delta.size()) {
    const auto op = static_cast<unsigned char>(delta[at++]);
    // For a copy op, bits 0 to 3 say which offset bytes follow and bits 4 to 6 say which length
    // bytes follow, low byte first. For example, 0x91 0x05 0x0A copies 10 bytes from base offset
    // 5.
    if ((op & 0x80) != 0) {
      std::uint64_t offset = 0, length = 0;
      for (int i = 0; i < 4; ++i) {
        if ((op & (1u << i)) == 0) continue;
        if (at >= delta.size()) return std::nullopt;
        offset |= std::uint64_t{static_cast<unsigned char>(delta[at++])} << (8 * i);
      }
      for (int i = 0; i < 3; ++i) {
        if ((op & (0x10u << i)) == 0) continue;
        if (at >= delta.size()) return std::nullopt;
        length |= std::uint64_t{static_cast<unsigned char>(delta[at++])} << (8 * i);
      }
      // A copy whose length bytes are all absent or zero means 65536 bytes.
      if (length == 0) length = 0x10000;
      if (offset + length > base.size() || out.size() + length > result_size) return std::nullopt;
      out.append(base, static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    } else if (op != 0) {
      if (at + op > delta.size() || out.size() + op > result_size) return std::nullopt;
      out.append(delta.substr(at, op));
      at += op;
    } else {
      return std::nullopt;  // reserved
    }
  }
  // The ops must fill exactly the declared size; a short result fails.
  if (out.size() != result_size) return std::nullopt;
  return out;
}

// fanout[b] counts the ids whose first byte is at most b, so fanout[255] is the number of objects.
struct Pack {
  util::Fd index;
  util::Fd data;
  std::uint32_t fanout[256] = {};
  std::uint32_t count = 0;
  std::uint64_t index_size = 0;
  std::uint64_t data_size = 0;
};

// Opens a version-2 pack index and its pack; nullopt for anything else.
std::optional<Pack> open_pack(const std::string& idx_path, const std::string& pack_path) {
  Pack pack;
  // O_NONBLOCK keeps open() from waiting on a FIFO, and the S_ISREG checks below then refuse
  // anything but a regular file.
  pack.index = util::Fd(::open(idx_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  pack.data = util::Fd(::open(pack_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat idx_st {
  }, pack_st{};
  if (pack.index.get() < 0 || pack.data.get() < 0 || ::fstat(pack.index.get(), &idx_st) != 0 ||
      ::fstat(pack.data.get(), &pack_st) != 0 || !S_ISREG(idx_st.st_mode) || !S_ISREG(pack_st.st_mode))
    return std::nullopt;
  pack.index_size = static_cast<std::uint64_t>(idx_st.st_size);
  pack.data_size = static_cast<std::uint64_t>(pack_st.st_size);
  unsigned char head[8 + 256 * 4];
  if (!read_exact(pack.index.get(), 0, head, sizeof head)) return std::nullopt;
  // The fanout counts are cumulative, so a decreasing entry marks a damaged index.
  if (std::memcmp(head, "\377tOc", 4) != 0 || be32(head + 4) != 2) return std::nullopt;
  for (int i = 0; i < 256; ++i) {
    pack.fanout[i] = be32(head + 8 + 4 * i);
    if (i > 0 && pack.fanout[i] < pack.fanout[i - 1]) return std::nullopt;
  }
  pack.count = pack.fanout[255];
  // Ids, CRCs and offsets, then the two trailing checksums, at the least.
  if (pack.index_size < sizeof head + std::uint64_t{pack.count} * 28 + 40) return std::nullopt;
  unsigned char pack_head[12];
  // Only the pack's signature is compared here.
  if (!read_exact(pack.data.get(), 0, pack_head, sizeof pack_head) || std::memcmp(pack_head, "PACK", 4) != 0)
    return std::nullopt;
  return pack;
}

}  // namespace

// Each byte takes two digits, high one first: "ff" gives 255.
std::optional<ObjectId> parse_object_id(std::string_view hex) {
  if (hex.size() != 40) return std::nullopt;
  ObjectId oid{};
  for (std::size_t i = 0; i < oid.size(); ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    oid[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return oid;
}

std::string object_id_hex(const ObjectId& oid) { return util::hex_digits(oid.data(), oid.size()); }

struct ObjectStore::Impl {
  std::string objects;  // the objects directory
  std::vector<Pack> packs;

  std::optional<Object> loose(const ObjectId& oid) const {
    const std::string hex = object_id_hex(oid);
    // The first two hex digits name the directory and the other 38 the file.
    const std::string path = objects + "/" + hex.substr(0, 2) + "/" + hex.substr(2);
    util::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The header ("<type> <size>\0") first, from the stream's first bytes.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    // A file over the cap is read only up to it, so its stream cannot reach its end and no object
    // is returned.
    std::string compressed(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, kMaxObjectBytes)), '\0');
    const bool read = read_exact(fd.get(), 0, compressed.data(), compressed.size());
    // The first inflate fills only 64 bytes, enough for the header, and may also hold the start of
    // the data.
    std::string out(64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = read ? inflate(&stream, Z_NO_FLUSH) : Z_DATA_ERROR;
    std::optional<Object> object;
    const std::size_t nul = out.find('\0');
    // `out` starts zero-filled, so the NUL found must lie within the bytes zlib actually wrote.
    if ((status == Z_OK || status == Z_STREAM_END) && nul != std::string::npos && nul < stream.total_out) {
      const std::string_view header(out.data(), nul);
      const std::size_t space = header.find(' ');
      std::uint64_t size = 0;
      // There must be a space and at least one digit after it. Accumulation stops once the size
      // passes the cap, so it cannot overflow; "blob 12" gives 12.
      bool digits = space != std::string_view::npos && space + 1 < header.size();
      for (std::size_t i = space + 1; digits && i < header.size(); ++i) {
        if (header[i] < '0' || header[i] > '9' || size > kMaxObjectBytes) digits = false;
        else size = size * 10 + static_cast<std::uint64_t>(header[i] - '0');
      }
      const std::string_view type = header.substr(0, space);
      const std::optional<ObjectType> kind = type == "blob"     ? std::optional(ObjectType::Blob)
                                             : type == "tree"   ? std::optional(ObjectType::Tree)
                                             : type == "commit" ? std::optional(ObjectType::Commit)
                                             : type == "tag"    ? std::optional(ObjectType::Tag)
                                                                : std::nullopt;
      if (digits && kind && size <= kMaxObjectBytes) {
        // These are data bytes already inflated past the header. More bytes than the declared size
        // means the object is refused.
        const std::size_t have = stream.total_out - nul - 1;
        std::string data(static_cast<std::size_t>(size), '\0');
        if (have <= data.size()) {
          std::memcpy(data.data(), out.data() + nul + 1, have);
          stream.next_out = reinterpret_cast<Bytef*>(data.data() + have);
          stream.avail_out = static_cast<uInt>(data.size() - have);
          unsigned char spare = 0;
          // The data may be empty, or already complete in the first 64 bytes. The spare byte then
          // lets zlib reach the stream's end, and any byte written to it pushes total_out past the
          // expected count.
          if (stream.avail_out == 0) {
            stream.next_out = &spare;
            stream.avail_out = 1;
          }
          while (status == Z_OK) status = inflate(&stream, Z_NO_FLUSH);
          if (status == Z_STREAM_END && stream.total_out == nul + 1 + size) object = Object{*kind, std::move(data)};
        }
      }
    }
    inflateEnd(&stream);
    return object;
  }

  // The pack and offset that hold `oid`.
  std::optional<std::pair<std::size_t, std::uint64_t>> find(const ObjectId& oid) const {
    // Packs are searched in sorted name order, and the first pack holding the id wins.
    for (std::size_t p = 0; p < packs.size(); ++p) {
      const Pack& pack = packs[p];
      // The ids starting with byte b lie at positions fanout[b-1] up to fanout[b]; for byte 0 the
      // range begins at 0.
      const std::uint32_t first = oid[0] == 0 ? 0 : pack.fanout[oid[0] - 1];
      const std::uint32_t last = pack.fanout[oid[0]];
      if (first >= last) continue;
      // The ids that share the first byte, in one read: 1/256 of the table.
      std::string ids(static_cast<std::size_t>(last - first) * 20, '\0');
      // The id table follows the 8-byte header and the 1024-byte fanout. A failed read here ends
      // the whole lookup, without trying the loose file.
      if (!read_exact(pack.index.get(), 8 + 1024 + std::uint64_t{first} * 20, ids.data(), ids.size()))
        return std::nullopt;
      std::uint32_t low = first, high = last;
      while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const int order = std::memcmp(ids.data() + std::size_t{mid - first} * 20, oid.data(), 20);
        if (order == 0) {
          unsigned char word[4];
          // The 4-byte offsets follow the ids (20 bytes each) and the CRCs (4 each), which is 24
          // bytes per object.
          const std::uint64_t offsets = 8 + 1024 + std::uint64_t{pack.count} * 24;
          if (!read_exact(pack.index.get(), offsets + std::uint64_t{mid} * 4, word, 4)) return std::nullopt;
          std::uint64_t offset = be32(word);
          // With the high bit set, the low 31 bits index the 8-byte offset table after the 4-byte
          // one. For example, 0x80000002 selects its third entry.
          if ((offset & 0x80000000u) != 0) {
            unsigned char wide[8];
            const std::uint64_t large = offsets + std::uint64_t{pack.count} * 4 + (offset & 0x7FFFFFFFu) * 8;
            if (!read_exact(pack.index.get(), large, wide, 8)) return std::nullopt;
            offset = (std::uint64_t{be32(wide)} << 32) | be32(wide + 4);
          }
          return std::pair{p, offset};
        }
        // This is a binary search over the sorted ids of the fanout range.
        if (order < 0) low = mid + 1;
        else high = mid;
      }
    }
    return std::nullopt;
  }

  // It is mutable because the const read path charges it. ObjectStore::read resets it for each
  // read, while `bases` is kept.
  mutable std::uint64_t budget = kReadBudgetBytes;  // what the read under way may still inflate

  // Objects read from packs, by place: trees in one delta chain share their bases.
  mutable std::map<std::pair<std::size_t, std::uint64_t>, Object> bases;
  mutable std::size_t base_bytes = 0;

  std::optional<Object> packed(std::size_t p, std::uint64_t offset, int depth) const {
    // A hit returns a copy of the cached object.
    if (auto known = bases.find({p, offset}); known != bases.end()) return known->second;
    auto object = unpack(p, offset, depth);
    // Nothing is evicted, so once the cache holds kBaseCacheBytes, objects read later are not
    // kept.
    if (object && base_bytes + object->data.size() <= kBaseCacheBytes) {
      base_bytes += object->data.size();
      bases.emplace(std::pair{p, offset}, *object);
    }
    return object;
  }

  std::optional<Object> unpack(std::size_t p, std::uint64_t offset, int depth) const {
    if (depth > kMaxDeltaDepth) return std::nullopt;
    const Pack& pack = packs[p];
    unsigned char head[32];
    // At most 32 header bytes are read, and fewer near the end of the pack. At least 2 are needed
    // for the type byte and one more.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof head, pack.data_size - std::min(offset, pack.data_size)));
    if (want < 2 || !read_exact(pack.data.get(), offset, head, want)) return std::nullopt;
    std::size_t at = 0;
    unsigned char c = head[at++];
    // Bits 4 to 6 of the first byte give the type and its low 4 bits start the size; each
    // following byte adds 7 bits. For example, 0x95 0x0A is type 1 with size 5 | 10 << 4 = 165.
    const int type = (c >> 4) & 7;
    std::uint64_t size = c & 0x0F;
    for (int shift = 4; (c & 0x80) != 0; shift += 7) {
      if (at >= want || shift > 60) return std::nullopt;
      c = head[at++];
      size |= std::uint64_t{c & 0x7Fu} << shift;
    }
    // For a delta entry this charges the size of the delta itself; apply_delta charges the result
    // later.
    if (size > budget) return std::nullopt;
    budget -= size;
    // Entry types 1 to 4 share ObjectType's values, so they convert directly.
    if (type >= 1 && type <= 4) {
      auto data = inflate_at(pack.data.get(), offset + at, size);
      if (!data) return std::nullopt;
      return Object{static_cast<ObjectType>(type), std::move(*data)};
    }
    std::optional<Object> base;
    if (type == 6) {  // the base at a distance before this entry
      if (at >= want) return std::nullopt;
      c = head[at++];
      // Each continuation byte adds one before shifting. For example, 0x81 0x00 gives (1 + 1) << 7
      // = 256.
      std::uint64_t distance = c & 0x7F;
      while ((c & 0x80) != 0) {
        if (at >= want || distance > (std::uint64_t{1} << 56)) return std::nullopt;
        c = head[at++];
        distance = ((distance + 1) << 7) | (c & 0x7F);
      }
      // The base must start strictly before this entry and not before the pack's start.
      if (distance == 0 || distance > offset) return std::nullopt;
      base = packed(p, offset - distance, depth + 1);
    } else if (type == 7) {  // the base named by id
      // The 20-byte base id must lie within the header bytes already read.
      if (at + 20 > want) return std::nullopt;
      ObjectId base_id;
      std::memcpy(base_id.data(), head + at, 20);
      at += 20;
      // A base named by id may be in any pack or loose, and it still counts toward the depth
      // limit.
      base = read(base_id, depth + 1);
    } else {
      return std::nullopt;
    }
    if (!base) return std::nullopt;
    auto delta = inflate_at(pack.data.get(), offset + at, size);
    if (!delta) return std::nullopt;
    // The result takes the base's type, since a delta carries none of its own.
    auto data = apply_delta(base->data, *delta, budget);
    if (!data) return std::nullopt;
    return Object{base->type, std::move(*data)};
  }

  std::optional<Object> read(const ObjectId& oid, int depth) const {
    // Packs are searched before loose objects.
    if (auto found = find(oid)) return packed(found->first, found->second, depth);
    return loose(oid);
  }
};

ObjectStore::ObjectStore() : impl_(std::make_unique<Impl>()) {}
ObjectStore::ObjectStore(ObjectStore&&) noexcept = default;
ObjectStore& ObjectStore::operator=(ObjectStore&&) noexcept = default;
ObjectStore::~ObjectStore() = default;

std::optional<ObjectStore> ObjectStore::open(const std::string& git_dir) {
  ObjectStore store;
  store.impl_->objects = git_dir + "/objects";
  if (util::entry_exists(store.impl_->objects + "/info/alternates")) return std::nullopt;
  const std::string pack_dir = store.impl_->objects + "/pack";
  DIR* dir = ::opendir(pack_dir.c_str());
  // A missing pack directory leaves a store of loose objects only; any other opendir failure
  // refuses the store.
  if (dir == nullptr) return errno == ENOENT ? std::optional(std::move(store)) : std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.starts_with("pack-") && name.ends_with(".idx")) names.emplace_back(name.substr(0, name.size() - 4));
  }
  ::closedir(dir);
  // Sorting makes the pack search order independent of readdir's order.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // A promisor pack means objects may be missing on purpose: git fetches them.
    if (util::entry_exists(pack_dir + "/" + name + ".promisor")) return std::nullopt;
    auto pack = open_pack(pack_dir + "/" + name + ".idx", pack_dir + "/" + name + ".pack");
    // A single pack that does not open refuses the whole store.
    if (!pack) return std::nullopt;
    store.impl_->packs.push_back(std::move(*pack));
  }
  return store;
}

std::optional<Object> ObjectStore::read(const ObjectId& oid) {
  // Each call starts with a full budget. Delta bases cached by earlier reads are reused without
  // being charged again.
  impl_->budget = kReadBudgetBytes;
  return impl_->read(oid, 0);
}

}  // namespace kestrane::git
