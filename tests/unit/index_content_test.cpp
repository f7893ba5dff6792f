// Staged content comes from one `git cat-file --batch` whose answers are parsed as they
// arrive: headers and bodies split across pipe reads, unresolved names that hold line
// feeds, and blobs too large to hold, which stream from git again when read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gate/content.hpp"
#include "core/git/cat_file.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane {
namespace {

// Deterministic bytes of every value, so that a piece put in the wrong place shows.
std::string bytes_for(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + seed * 7919) % 251);
  return out;
}

TEST(IndexContent, ReadsEveryStagedBlobWhateverThePipeCuts) {
  test::TempRepo repo;
  std::map<std::string, std::string> files;
  // Sizes chosen so that headers and bodies straddle the 64 KiB pipe reads, plus names
  // that make unresolved answers look like headers.
  for (unsigned i = 0; i < 160; ++i) files["f" + std::to_string(i)] = bytes_for((i * 977) % 2600, i);
  files["line\nfeed"] = "a\nb\n";
  files["two"] = bytes_for(3u << 20, 1);  // above a block: streamed when read
  files["three"] = bytes_for((1u << 20) + 1, 2);
  files["empty"] = "";
  for (const auto& [path, text] : files) repo.write(path, text);
  repo.git({"add", "-A"});

  std::vector<std::string> asked;
  for (const auto& [path, text] : files) {
    asked.push_back(path);
    asked.push_back("gone\n" + path);  // never staged: "<name> missing"
  }
  asked.push_back("f1 missing");  // an unresolved name that reads like an answer
  IndexContent content(repo.root().string(), asked);
  for (const auto& [path, text] : files) {
    EXPECT_EQ(content.read(path), text) << path;
    std::string pieces;
    EXPECT_TRUE(content.read_blocks(path, [&](std::string_view piece) { pieces.append(piece); })) << path;
    EXPECT_EQ(pieces, text) << path;
    EXPECT_FALSE(content.read("gone\n" + path));
  }
  EXPECT_FALSE(content.read("f1 missing"));
  EXPECT_FALSE(content.read_blocks("never asked", [](std::string_view) {}));
}

// A commit's blob is read from the working tree only when the file there is that blob:
// a file changed since, a link, a directory or a missing file is read from git.
TEST(IndexContent, TakesTheWorkingTreeCopyOnlyWhenItIsTheBlob) {
  test::TempRepo repo;
  const std::vector<std::string> paths{"same.ts", "edited.ts", "link.ts", "gone.ts", "sub"};
  for (const auto& path : paths)
    repo.write(path == "sub" ? "sub/x.ts" : path, "const " + path.substr(0, 2) + " = 1;\n");
  repo.commit_all();
  const std::string head = repo.git({"rev-parse", "HEAD"}).out.substr(0, 40);
  std::map<std::string, std::string> oids;
  for (const auto& path : paths) oids[path] = repo.git({"rev-parse", "HEAD:" + path}).out.substr(0, 40);
  oids["sub"] = oids["same.ts"];  // a directory where a blob is expected
  repo.write("edited.ts", "const changed = 2;\n");
  std::filesystem::remove(repo.path("link.ts"));
  std::filesystem::create_symlink("same.ts", repo.path("link.ts"));
  std::filesystem::remove(repo.path("gone.ts"));

  git::BlobSession session(repo.root().string());
  IndexContent content(repo.root().string(), paths, head, &session, oids);
  for (const auto& path : paths) {
    auto committed = repo.git({"cat-file", "-p", "HEAD:" + path});
    EXPECT_EQ(content.read(path), path == "sub" ? std::nullopt : std::optional(committed.out)) << path;
  }
}

TEST(CatFile, HoldsWithinItsLimitsAndNamesTheRestByObjectId) {
  test::TempRepo repo;
  const std::vector<std::string> texts = {bytes_for(100, 1), bytes_for(300, 2), bytes_for(200, 3), bytes_for(90, 4)};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    repo.write("f" + std::to_string(i), texts[i]);
    names.push_back(":0:f" + std::to_string(i));
  }
  repo.git({"add", "-A"});
  names.insert(names.begin() + 1, "HEAD");  // no commit yet: missing

  // Up to 250 bytes each, 300 together: f0 and f2 are held, f1 is too big, f3 over the total.
  auto entries = git::read_blob_entries(repo.root().string(), names, {.perBlob = 250, .total = 300});
  ASSERT_EQ(entries.size(), names.size());
  EXPECT_FALSE(entries[1].found);
  const std::vector<std::pair<std::size_t, bool>> expected = {{0, true}, {2, false}, {3, true}, {4, false}};
  for (const auto& [at, held] : expected) {
    const std::string& text = texts[at == 0 ? 0 : at - 1];
    EXPECT_TRUE(entries[at].found) << at;
    EXPECT_EQ(entries[at].size, text.size()) << at;
    EXPECT_EQ(entries[at].bytes.has_value(), held) << at;
    if (held) {
      EXPECT_EQ(*entries[at].bytes, text) << at;
    }
    std::string streamed;
    EXPECT_TRUE(git::stream_blob(repo.root().string(), entries[at].oid, entries[at].size,
                                 [&](std::string_view piece) { streamed.append(piece); }));
    EXPECT_EQ(streamed, text) << at;
  }
  // A size that does not match what git writes is a failed read, not a short file.
  EXPECT_FALSE(git::stream_blob(repo.root().string(), entries[2].oid, entries[2].size - 1, [](std::string_view) {}));
  EXPECT_FALSE(git::stream_blob(repo.root().string(), std::string(40, '0'), 0, [](std::string_view) {}));
}

// A staged run keeps one cat-file for its own files and then its candidates, started in
// the configuration's directory (names stay relative to the top level). A session that
// cannot reach a repository finds nothing, read after read.
TEST(CatFile, OneSessionAnswersReadAfterRead) {
  test::TempRepo repo;
  repo.write(".kestrane/config.toml", "roots = [\"src\"]\n");
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write("src/big.ts", bytes_for(3u << 20, 5));
  repo.git({"add", "-A"});

  git::BlobSession session((repo.root() / ".kestrane").string());
  auto first = session.read({":0:.kestrane/config.toml", "HEAD:.kestrane/config.toml"});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].bytes, "roots = [\"src\"]\n");
  EXPECT_FALSE(first[1].found);  // no commit yet
  auto second = session.read({":0:src/big.ts", ":0:src/missing.ts", ":0:src/a.ts"}, {.perBlob = 1u << 20});
  ASSERT_EQ(second.size(), 3u);
  EXPECT_TRUE(second[0].found);
  EXPECT_FALSE(second[0].bytes);  // named by object id only, streamed later
  EXPECT_EQ(second[0].size, 3u << 20);
  EXPECT_FALSE(second[1].found);
  EXPECT_EQ(second[2].bytes, "export const a = 1;\n");

  // Names asked ahead are answered by the read that asks them; a read that asks others
  // gets its own answers.
  session.ask_ahead({":0:src/a.ts", "HEAD:src/a.ts"});
  auto ahead = session.read({":0:src/a.ts", "HEAD:src/a.ts"});
  ASSERT_EQ(ahead.size(), 2u);
  EXPECT_EQ(ahead[0].bytes, "export const a = 1;\n");
  EXPECT_FALSE(ahead[1].found);
  session.ask_ahead({":0:src/big.ts"});
  auto other = session.read({":0:.kestrane/config.toml"});
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].bytes, "roots = [\"src\"]\n");

  test::TempDir outside;
  git::BlobSession nowhere(outside.path().string());
  for (int round = 0; round < 2; ++round) {
    auto entries = nowhere.read({":0:src/a.ts"});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].found);
  }
}

}  // namespace
}  // namespace kestrane
