/*
 * Computes winnowed fingerprints of source text, keeps them per file in a length-prefixed binary
 * cache, and uses them to find files that may share a clone with a changed file. related_files
 * walks the roots, reuses the hashes of files whose size and modification time match their entry,
 * fingerprints the rest, and then replaces the caller's index with what it found, so vanished
 * files drop out. serialise and deserialise carry that index between runs.
 */
#include "core/checkers/clone_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "core/util/dir_walk.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane::checkers::clone_index {
namespace {

namespace fs = std::filesystem;

// Bytes that do not begin with this get an empty index from deserialise, so a file in any other
// format rebuilds the cache.
constexpr std::string_view kMagic = "kestrane-clone-index 1\n";
// This is the most units in one gram; fingerprints uses fewer when minTokens is smaller, so the
// window never drops below one.
constexpr std::uint64_t kUnitsPerHash = 10;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_word(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

// A word unit runs to the next non-word byte, and any other non-space byte is a unit alone, so
// "foo(x)" gives four units: foo, (, x and ).
std::vector<std::uint64_t> unit_hashes(std::string_view text) {
  std::vector<std::uint64_t> units;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_space(c)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (is_word(c))
      while (end < text.size() && is_word(static_cast<unsigned char>(text[end]))) ++end;
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (std::size_t k = i; k < end; ++k) h = (h ^ static_cast<unsigned char>(text[k])) * 1099511628211ULL;
    units.push_back(h);
    i = end;
  }
  return units;
}

void put_u64(std::string& out, std::uint64_t value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  out.append(bytes, 8);
}

bool get_u64(std::string_view& in, std::uint64_t& value) {
  if (in.size() < 8) return false;
  std::memcpy(&value, in.data(), 8);
  in.remove_prefix(8);
  return true;
}

}  // namespace

std::vector<std::uint64_t> fingerprints(std::string_view text, std::uint64_t minTokens) {
  if (minTokens == 0) minTokens = 1;
  const std::uint64_t k = std::min(kUnitsPerHash, minTokens);
  // With minTokens 50, k is 10 and the window is 41, so one window spans 10 + 41 - 1 = 50 units;
  // with minTokens 4, k is 4, the window is 1 and every gram is kept.
  const std::uint64_t window = minTokens - k + 1;
  const std::vector<std::uint64_t> units = unit_hashes(text);
  std::vector<std::uint64_t> grams;
  if (units.size() >= k) {
    grams.reserve(units.size() - k + 1);
    for (std::size_t start = 0; start + k <= units.size(); ++start) {
      std::uint64_t h = 0;
      // The k unit hashes are folded in order, so the same units in another order give a different
      // gram.
      for (std::size_t j = 0; j < k; ++j) h = mix(h * 31 + units[start + j]);
      grams.push_back(h);
    }
  }
  std::vector<std::uint64_t> kept;
  if (grams.empty()) return kept;
  // Every window of `window` grams keeps its smallest hash; a run shorter than one
  // window keeps its smallest as well (a whole file shorter than minTokens units holds
  // no clone, but the hash costs nothing).
  const std::size_t w = static_cast<std::size_t>(std::min<std::uint64_t>(window, grams.size()));
  // A file of 20 grams with a window of 41 gets one window of all 20 and keeps its smallest hash.
  for (std::size_t start = 0; start + w <= grams.size(); ++start)
    kept.push_back(*std::min_element(grams.begin() + static_cast<std::ptrdiff_t>(start),
                                     grams.begin() + static_cast<std::ptrdiff_t>(start + w)));
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

// Each entry is written as path length, path, size, mtime, hash count and hashes, each number as 8
// bytes in host byte order.
std::string serialise(const Index& index) {
  std::string out(kMagic);
  for (const auto& [path, entry] : index) {
    put_u64(out, path.size());
    out += path;
    put_u64(out, entry.size);
    put_u64(out, static_cast<std::uint64_t>(entry.mtimeNs));
    put_u64(out, entry.hashes.size());
    for (std::uint64_t h : entry.hashes) put_u64(out, h);
  }
  return out;
}

Index deserialise(std::string_view bytes) {
  Index index;
  if (!bytes.starts_with(kMagic)) return index;
  bytes.remove_prefix(kMagic.size());
  while (!bytes.empty()) {
    std::uint64_t length = 0, size = 0, mtime = 0, count = 0;
    // Checking the length against what remains keeps substr inside the input; a truncated record
    // discards the whole index.
    if (!get_u64(bytes, length) || length > bytes.size()) return {};
    std::string path(bytes.substr(0, length));
    bytes.remove_prefix(length);
    // Bounding count by the bytes left guarantees that every read in the loop below succeeds.
    if (!get_u64(bytes, size) || !get_u64(bytes, mtime) || !get_u64(bytes, count) || count > bytes.size() / 8)
      return {};
    Entry entry{size, static_cast<std::int64_t>(mtime), {}};
    entry.hashes.resize(count);
    for (auto& h : entry.hashes) get_u64(bytes, h);
    index.insert_or_assign(std::move(path), std::move(entry));
  }
  return index;
}

Lookup related_files(Index& index, const std::string& root, const std::vector<std::string>& rootPaths,
                     const std::set<std::string>& exts, const std::vector<std::string>& changed,
                     std::uint64_t minTokens) {
  Lookup lookup;
  Index current;
  const fs::path top(root);
  for (const auto& root_path : rootPaths) {
    auto below = util::strip_prefix(fs::path(root_path), top);
    if (!below) continue;
    std::string prefix = util::path_text(*below);
    if (!prefix.empty() && prefix != "." && !prefix.ends_with('/')) prefix += '/';
    // Roots outside root are skipped, and root itself gives an empty prefix rather than "./".
    if (prefix == ".") prefix.clear();
    (void)util::walk_tree(root_path, [&](const util::WalkEntry& walked) {
      // A directory's answer decides whether it is entered, so only node_modules is skipped.
      if (walked.type == util::EntryType::Directory) return walked.name != "node_modules";
      if (walked.type != util::EntryType::Regular) return false;
      const std::size_t dot = walked.name.rfind('.');
      if (dot == std::string_view::npos || !exts.contains(std::string(walked.name.substr(dot)))) return false;
      std::string path = prefix + std::string(walked.path);
      if (current.contains(path)) return false;
      const std::string full = util::path_text(util::join(root, path));
      struct stat info {};
      // With lstat a link is judged by itself, and a file that vanished since the walk is left
      // out.
      if (::lstat(full.c_str(), &info) != 0) return false;
      const std::int64_t mtime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
      Entry entry{static_cast<std::uint64_t>(info.st_size), mtime, {}};
      // Hashes are moved out because the old index is replaced below anyway.
      if (auto known = index.find(path);
          known != index.end() && known->second.size == entry.size && known->second.mtimeNs == mtime) {
        entry.hashes = std::move(known->second.hashes);
      } else {
        auto text = util::read_file(full);
        // An unreadable file is still recorded with no hashes, so it matches nothing until its
        // size or time changes.
        if (text) entry.hashes = fingerprints(*text, minTokens);
        lookup.indexChanged = true;
      }
      current.emplace(std::move(path), std::move(entry));
      return false;
    });
  }
  // A removed file sets no flag in the walk, so a smaller index is counted as a change here.
  if (current.size() != index.size()) lookup.indexChanged = true;
  index = std::move(current);

  std::unordered_set<std::uint64_t> wanted;
  const std::set<std::string> changed_set(changed.begin(), changed.end());
  for (const auto& path : changed)
    if (auto it = index.find(path); it != index.end())
      wanted.insert(it->second.hashes.begin(), it->second.hashes.end());
  // Changed files that are unindexed, unreadable or shorter than one gram contribute no hashes,
  // and then nothing is related.
  if (wanted.empty()) return lookup;
  for (const auto& [path, entry] : index) {
    if (changed_set.contains(path)) continue;
    if (std::any_of(entry.hashes.begin(), entry.hashes.end(), [&](std::uint64_t h) { return wanted.contains(h); }))
      lookup.related.push_back(path);
  }
  return lookup;
}

}  // namespace kestrane::checkers::clone_index
