/*
 * Edits the bytes of a git index directly, mainly its cache-tree extension. locate reads the
 * index, drops the trailing 20-byte checksum and finds a tree's raw 20-byte id. Each editor then
 * changes that body, and write_back appends a fresh SHA-1 of it, so the checksum matches the
 * edited content. tree_holding and rebuild_cache_tree work through git commands instead.
 */
#include "tests/support/index_surgery.hpp"

#include <gtest/gtest.h>

#include "core/git/objects.hpp"
#include "core/util/hash.hpp"
#include "core/util/process.hpp"

namespace kestrane::test {
namespace {

// Turns a hex id into the raw bytes the index stores. An id that does not parse fails the current
// test and yields an empty string.
std::string raw(const std::string& hex) {
  const auto oid = git::parse_object_id(hex);
  EXPECT_TRUE(oid) << hex;
  return oid ? std::string(reinterpret_cast<const char*>(oid->data()), oid->size()) : std::string();
}

// The index without its checksum, and where `tree`'s raw id sits in it.
std::filesystem::path index_of(const TempRepo& repo, const std::string& index) {
  return repo.path(index.empty() ? ".git/index" : index);
}

std::pair<std::string, std::size_t> locate(const TempRepo& repo, const std::string& tree,
                                           const std::string& index = "") {
  std::string bytes = read_file(index_of(repo, index));
  // The final 20 bytes are the checksum over everything before them, so they are cut off before
  // any search or edit.
  bytes.resize(bytes.size() - 20);
  const std::size_t at = bytes.find(raw(tree));
  EXPECT_NE(at, std::string::npos) << "no cache-tree record names " << tree;
  return {std::move(bytes), at};
}

void write_back(const TempRepo& repo, const std::string& body, const std::string& index = "") {
  const auto checksum = util::sha1_digest({}, body);
  write_file(index_of(repo, index),
             body + std::string(reinterpret_cast<const char*>(checksum.data()), checksum.size()));
}

}  // namespace

std::string tree_holding(const TempRepo& repo, const std::string& name, const std::string& content) {
  util::ProcessOptions in_repo;
  in_repo.cwd = repo.root().string();
  in_repo.input = content;
  // The output is the hex id followed by a newline; substr keeps only the 40 hex characters.
  const std::string blob = util::run_process({"git", "hash-object", "-w", "--stdin"}, in_repo).out.substr(0, 40);
  in_repo.input = "100644 blob " + blob + "\t" + name + "\n";
  return util::run_process({"git", "mktree"}, in_repo).out.substr(0, 40);
}

bool rebuild_cache_tree(const TempRepo& repo) {
  util::ProcessOptions in_repo;
  in_repo.cwd = repo.root().string();
  // Feeds the index's own entries back through --index-info, so every path keeps its staged mode,
  // id and stage.
  in_repo.input = repo.git({"ls-files", "-s", "-z"}).out;
  return util::run_process({"git", "update-index", "-z", "--index-info"}, in_repo).ok();
}

void repoint_cached_tree(const TempRepo& repo, const std::string& from, const std::string& to,
                         const std::string& index) {
  auto [body, at] = locate(repo, from, index);
  if (at == std::string::npos) return;
  // The new id is also exactly 20 bytes, so every later offset in the index stays where it was.
  body.replace(at, 20, raw(to));
  write_back(repo, body, index);
}

void recount_cached_tree(const TempRepo& repo, const std::string& tree, const std::string& count) {
  auto [body, at] = locate(repo, tree);
  if (at == std::string::npos) return;
  // "<name>\0<count> <subtrees>\n<id>"
  const std::size_t start = body.rfind('\0', at) + 1;
  const std::size_t space = body.find(' ', start);
  // The digits are overwritten in place, so the new count must have the same length. For a record
  // like "src\0" "3 1\n", start lands on '3' and the space follows one byte later, so only a
  // one-digit count such as "9" is accepted.
  ASSERT_EQ(space - start, count.size());
  body.replace(start, count.size(), count);
  write_back(repo, body);
}

void edit_cache_tree(const TempRepo& repo, const std::string& from, const std::string& to) {
  std::string body = read_file(repo.path(".git/index"));
  body.resize(body.size() - 20);
  // Takes the first "TREE" in the raw bytes as the extension's signature.
  const std::size_t tree = body.find("TREE");
  ASSERT_NE(tree, std::string::npos) << "no cache tree";
  const auto* size = reinterpret_cast<const unsigned char*>(body.data() + tree + 4);
  // The four bytes after the signature give the extension's length, big-endian: 00 00 01 2C reads
  // as 300.
  const std::size_t length = (std::size_t{size[0]} << 24) | (std::size_t{size[1]} << 16) | (size[2] << 8) | size[3];
  std::string extension = body.substr(tree + 8, length);
  const std::size_t at = extension.find(from);
  ASSERT_NE(at, std::string::npos) << "the cache tree holds no such text";
  extension.replace(at, from.size(), to);
  std::string head = body.substr(0, tree + 4);
  // Writes the new length back big-endian, so a shorter or longer replacement still matches the
  // bytes that follow.
  for (int shift : {24, 16, 8, 0}) head += static_cast<char>((extension.size() >> shift) & 0xFF);
  write_back(repo, head + extension + body.substr(tree + 8 + length));
}

}  // namespace kestrane::test
