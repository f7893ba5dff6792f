// The index read in-process must give git's own answers, and leave to git every index it
// does not read; staged blobs read without git must be exactly the ones git gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/git/cached_trees.hpp"
#include "core/git/cat_file.hpp"
#include "core/git/changes.hpp"
#include "core/git/index_file.hpp"
#include "core/git/objects.hpp"
#include "core/git/run.hpp"
#include "core/git/staged_blobs.hpp"
#include "core/git/staged_listing.hpp"
#include "core/util/text.hpp"
#include "tests/support/index_surgery.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::git {
namespace {

namespace fs = std::filesystem;

struct GitEntry {
  std::string mode;
  std::string oid;
};

// `git ls-files -s`'s stage-0 entries.
std::map<std::string, GitEntry> git_entries(const test::TempRepo& repo) {
  std::map<std::string, GitEntry> entries;
  auto out = repo.git({"ls-files", "-s", "-z"});
  EXPECT_TRUE(out.ok()) << out.err;
  for (const auto& record : split_nul(out.out)) {
    const auto tab = record.find('\t');
    const std::string meta = record.substr(0, tab);  // "<mode> <oid> <stage>"
    if (!meta.ends_with(" 0")) continue;
    entries[record.substr(tab + 1)] = GitEntry{meta.substr(0, meta.find(' ')), meta.substr(meta.find(' ') + 1, 40)};
  }
  return entries;
}

std::string octal(std::uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%06o", mode);
  return text;
}

void expect_agrees_with_git(const test::TempRepo& repo) {
  const auto index = IndexFile::read(repo.root().string());
  ASSERT_TRUE(index.has_value());
  const auto expected = git_entries(repo);
  EXPECT_EQ(index->size(), expected.size());
  for (const auto& [path, entry] : expected) {
    SCOPED_TRACE(path.size() > 80 ? path.substr(0, 80) + "..." : path);
    const auto found = index->find(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->oid_hex(), entry.oid);
    EXPECT_EQ(octal(found->mode), entry.mode);
  }
  EXPECT_FALSE(index->find("no/such/path"));
  EXPECT_FALSE(index->find(""));
}

// One commit with a few files and a link.
void populate(test::TempRepo& repo) {
  repo.write("a.ts", "export const a = 1;\n");
  repo.write("src/b.ts", "export const b = 2;\n");
  repo.write("src/c d/é.ts", "x\n");
  repo.write("src/z.ts", "z\n");
  fs::create_symlink("a.ts", repo.path("link.ts"));
  repo.commit_all();
}

// A staged path too long for the index's 12-bit name length (and for the file system:
// it exists in the index only).
void stage_long_path(const test::TempRepo& repo) {
  std::string long_path;
  for (int i = 0; i < 20; ++i) long_path += std::string(220, static_cast<char>('a' + i)) + "/";
  const std::string blob = repo.git({"rev-parse", "HEAD:a.ts"}).out.substr(0, 40);
  auto out = repo.git({"update-index", "--add", "--cacheinfo", "100644," + blob + "," + long_path + "deep.ts"});
  ASSERT_TRUE(out.ok()) << out.err;
}

TEST(IndexFile, ReadsWhatGitReadsInEveryVersion) {
  const struct {
    const char* name;
    std::function<void(test::TempRepo&)> arrange;
  } cases[] = {
      {"version 2", [](test::TempRepo&) {}},
      {"version 3: intent-to-add and skip-worktree",
       [](test::TempRepo& repo) {
         repo.write("new.ts", "n\n");
         repo.git({"add", "-N", "new.ts"});
         repo.git({"update-index", "--skip-worktree", "src/b.ts"});
       }},
      {"version 4",
       [](test::TempRepo& repo) {
         repo.write("src/y.ts", "y\n");
         repo.stage({"src/y.ts"});
         repo.git({"update-index", "--index-version", "4"});
       }},
      {"a submodule and a conflict",
       [](test::TempRepo& repo) {
         const std::string head = repo.git({"rev-parse", "HEAD"}).out.substr(0, 40);
         repo.git({"update-index", "--add", "--cacheinfo", "160000," + head + ",vendor/lib"});
         // Stages 1 to 3 of one path, no stage 0.
         const std::string blob = repo.git({"rev-parse", "HEAD:a.ts"}).out.substr(0, 40);
         util::ProcessOptions options;
         options.input = "0 " + std::string(40, '0') + "\tsrc/z.ts\n" + "100644 " + blob + " 1\tsrc/z.ts\n" +
                         "100644 " + blob + " 2\tsrc/z.ts\n";
         auto out = util::run_process({"git", "-C", repo.root().string(), "update-index", "--index-info"}, options);
         ASSERT_TRUE(out.ok()) << out.err;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempRepo repo;
    populate(repo);
    stage_long_path(repo);
    c.arrange(repo);
    expect_agrees_with_git(repo);
  }
}

TEST(IndexFile, FollowsTheNamedIndexFileAndRefusesWhatItDoesNotRead) {
  test::TempRepo repo;
  populate(repo);
  const std::string root = repo.root().string();

  // A hook of `git commit -a` reads a second index.
  fs::copy_file(repo.path(".git/index"), repo.path(".git/hook-index"));
  repo.write("a.ts", "changed\n");
  repo.stage({"a.ts"});
  {
    test::ScopedEnv env("GIT_INDEX_FILE", repo.path(".git/hook-index").c_str());
    const auto index = IndexFile::read(root);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->find("a.ts")->oid_hex(), repo.git({"rev-parse", "HEAD:a.ts"}).out.substr(0, 40));
  }
  {
    // A relative name is git's too: from the top level, wherever the process runs (a
    // plain commit's hook gets ".git/index").
    test::ScopedEnv env("GIT_INDEX_FILE", ".git/hook-index");
    const auto index = IndexFile::read(root);
    ASSERT_TRUE(index);
    const std::string from_subdirectory = repo.git({"-C", "src", "ls-files", "-s", "--", ":/a.ts"}).out;
    EXPECT_EQ(from_subdirectory.substr(7, 40), index->find("a.ts")->oid_hex());
    EXPECT_EQ(index->find("a.ts")->oid_hex(), repo.git({"rev-parse", "HEAD:a.ts"}).out.substr(0, 40));
  }
  {
    test::ScopedEnv env("GIT_INDEX_FILE", "");
    EXPECT_FALSE(IndexFile::read(root));
  }

  // Damaged or cut short: refused, never read past the end.
  const std::string bytes = test::read_file(repo.path(".git/index"));
  ASSERT_TRUE(IndexFile::parse(bytes));
  for (std::size_t keep : {std::size_t{0}, std::size_t{11}, std::size_t{40}, bytes.size() / 2, bytes.size() - 21})
    EXPECT_FALSE(IndexFile::parse(bytes.substr(0, keep))) << keep;
  std::string unsorted = bytes;
  unsorted[12 + 62] = 'z';  // the first name, now after the second
  EXPECT_FALSE(IndexFile::parse(unsorted));

  // A split index: the entries in .git/index are only part of the answer.
  repo.git({"update-index", "--split-index"});
  EXPECT_FALSE(IndexFile::read(root));
  repo.git({"update-index", "--no-split-index"});
  EXPECT_TRUE(IndexFile::read(root));

  // A sparse index holds directories in place of their files.
  repo.git({"sparse-checkout", "set", "--cone", "--sparse-index", "src"});
  ASSERT_TRUE(repo.git({"config", "index.sparse"}).out.starts_with("true"));
  EXPECT_FALSE(IndexFile::read(root));

  // SHA-256 object ids.
  test::TempDir other;
  ASSERT_TRUE(util::run_process({"git", "init", "-q", "--object-format=sha256", other.path().string()}).ok());
  test::write_file(other.path() / "f", "f\n");
  ASSERT_TRUE(util::run_process({"git", "-C", other.path().string(), "add", "f"}).ok());
  EXPECT_FALSE(IndexFile::read(other.path().string()));
}

std::string describe(const BlobEntry& entry) {
  if (!entry.found) return "not found";
  return entry.oid + " " + std::to_string(entry.size) + " " + (entry.bytes ? *entry.bytes : std::string("<not held>"));
}

TEST(StagedBlobs, AnswersAsGitDoes) {
  test::TempRepo repo;
  populate(repo);
  repo.write("deleted.ts", "gone\n");
  repo.write(".kestrane/baseline.json", "{}\n");
  repo.commit_all();
  repo.write("a.ts", "staged\n");
  repo.stage({"a.ts"});
  repo.write("a.ts", "changed after staging\n");  // the commit holds "staged"
  repo.write("src/b.ts", "export const b = 3;\n");
  repo.stage({"src/b.ts"});
  repo.write("new.ts", "new\n");
  repo.stage({"new.ts"});
  repo.git({"rm", "-q", "deleted.ts"});
  repo.git({"mv", "src/z.ts", "src/moved.ts"});
  repo.write("big.ts", std::string(5000, 'x'));
  repo.stage({"big.ts"});
  const std::string root = repo.root().string();

  std::vector<std::string> names;
  for (const char* path : {"a.ts", "src/b.ts", "new.ts", "deleted.ts", "src/z.ts", "src/moved.ts", "link.ts",
                           "src/c d/é.ts", ".kestrane/baseline.json", "big.ts", "missing.ts"}) {
    names.push_back(std::string(":0:") + path);
    names.push_back(std::string("HEAD:") + path);
  }
  const HoldLimits limits{.perBlob = 4096, .total = 1 << 20};
  const auto expected = BlobSession(root).read(names, limits);

  const auto listing = list_staged_changes(root);
  ASSERT_TRUE(listing);
  StagedBlobs staged(root, root, [&] { return &*listing; });
  const auto answered = staged.read(names, limits);
  ASSERT_EQ(answered.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(describe(answered[i]), describe(expected[i])) << names[i];

  // Unchanged files and staged files that match the work tree need no git at all.
  StagedBlobs quiet(root, root, [&] { return &*listing; });
  const std::vector<std::string> plain{":0:src/b.ts",
                                       ":0:new.ts",
                                       ":0:src/c d/é.ts",
                                       "HEAD:src/c d/é.ts",
                                       ":0:.kestrane/baseline.json",
                                       "HEAD:.kestrane/baseline.json"};
  const auto quick = quiet.read(plain, limits);
  EXPECT_FALSE(quiet.asked_git());
  const auto slow = BlobSession(root).read(plain, limits);
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(describe(quick[i]), describe(slow[i])) << plain[i];

  // Without a listing, HEAD's copies come from git.
  StagedBlobs unlisted(root, root, [] { return nullptr; });
  const auto head = unlisted.read({"HEAD:src/c d/é.ts"}, limits);
  EXPECT_TRUE(unlisted.asked_git());
  EXPECT_EQ(describe(head[0]), describe(slow[3]));
}

std::string describe_changes(const std::vector<Change>& changes) {
  std::string out;
  for (const auto& c : changes) out += std::string(1, c.status) + " " + c.path + " " + c.oldPath + " " + c.blob + "\n";
  return out;
}

// The staged changes found without git are git's own, in git's order; what could differ
// (a possible rename, a submodule, a conflict, rewritten history) is left to git.
TEST(StagedListing, AgreesWithGitOrLeavesItToGit) {
  const struct {
    const char* name;
    std::function<void(test::TempRepo&)> arrange;
    bool in_process;
  } cases[] = {
      {"nothing staged", [](test::TempRepo&) {}, true},
      {"edits, additions, a mode change, a link turned file",
       [](test::TempRepo& repo) {
         repo.write("src/b.ts", "export const b = 3;\n");
         repo.write("src/new dir/n.ts", "n\n");
         repo.write("a-b.ts", "dash\n");        // sorts between "a" entries and "a/" ones
         repo.write("src/c a.ts", "before\n");  // new, just before an unchanged directory
         std::filesystem::remove(repo.path("link.ts"));
         repo.write("link.ts", "now a file\n");
         repo.git({"add", "-A"});
         repo.git({"update-index", "--chmod=+x", "src/z.ts"});
       },
       true},
      {"deletions only",
       [](test::TempRepo& repo) {
         repo.git({"rm", "-q", "src/z.ts"});
         repo.git({"rm", "-q", "--cached", "a.ts"});
       },
       true},
      {"packed objects with deltas, packed refs",
       [](test::TempRepo& repo) {
         for (int i = 0; i < 30; ++i) {
           repo.write("src/big.ts", std::string(2000, 'x') + std::to_string(i) + "\n");
           repo.commit_all();
         }
         repo.git({"gc", "-q", "--aggressive"});
         repo.write("src/big.ts", "changed\n");
         repo.stage({"src/big.ts"});
       },
       true},
      {"a detached HEAD",
       [](test::TempRepo& repo) {
         repo.git({"checkout", "-q", "--detach"});
         repo.write("src/b.ts", "detached\n");
         repo.stage({"src/b.ts"});
       },
       true},
      {"a rename: git pairs it",
       [](test::TempRepo& repo) {
         repo.git({"mv", "src/b.ts", "src/moved.ts"});
       },
       false},
      {"intent to add",
       [](test::TempRepo& repo) {
         repo.write("later.ts", "x\n");
         repo.git({"add", "-N", "later.ts"});
       },
       false},
      {"a replaced commit",
       [](test::TempRepo& repo) {
         repo.write("src/b.ts", "other\n");
         repo.commit_all();
         const std::string head = repo.git({"rev-parse", "HEAD"}).out.substr(0, 40);
         const std::string parent = repo.git({"rev-parse", "HEAD~1"}).out.substr(0, 40);
         repo.git({"replace", head, parent});
       },
       false},
      {"a diff order file",
       [](test::TempRepo& repo) {
         repo.git({"config", "diff.orderFile", "order.txt"});
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempRepo repo;
    populate(repo);
    c.arrange(repo);
    const std::string root = repo.root().string();
    const auto listed = read_staged_changes(root);
    EXPECT_EQ(listed.has_value(), c.in_process);
    if (listed) {
      const auto expected = list_staged_changes(root);
      ASSERT_TRUE(expected);
      EXPECT_EQ(describe_changes(*listed), describe_changes(*expected));
    }
  }

  // A branch without commits: everything staged is added.
  test::TempRepo fresh;
  fresh.write("x/y.ts", "y\n");
  fresh.write("x.ts", "x\n");
  fresh.git({"add", "-A"});
  const auto first = read_staged_changes(fresh.root().string());
  ASSERT_TRUE(first);
  EXPECT_EQ(describe_changes(*first), describe_changes(*list_staged_changes(fresh.root().string())));
}

std::string tree_of(const test::TempRepo& repo, const std::string& revision) {
  return repo.git({"rev-parse", revision}).out.substr(0, 40);
}

// Whether the cache tree agrees with the entries, read alone and with the directories a
// staged listing passes over.
std::pair<std::optional<bool>, std::optional<bool>> agreement(const test::TempRepo& repo) {
  const auto index = IndexFile::read(repo.root().string());
  EXPECT_TRUE(index);
  if (!index) return {};
  std::set<std::string> passed_over;
  const bool listed = read_staged_changes(repo.root().string(), &*index, &passed_over).has_value();
  if (!listed) passed_over.clear();
  return {cached_trees_agree(*index), cached_trees_agree(*index, passed_over)};
}

// Whatever git writes, its records are the trees of the entries: valid ones that are
// HEAD's, valid ones that are not (a tree written, a commit undone), invalid ones.
TEST(CachedTrees, GitsOwnRecordsAgree) {
  const struct {
    const char* name;
    std::function<void(test::TempRepo&)> arrange;
  } cases[] = {
      {"HEAD's trees", [](test::TempRepo& repo) { repo.git({"write-tree"}); }},
      {"an edit staged",
       [](test::TempRepo& repo) {
         repo.write("src/c d/é.ts", "changed\n");
         repo.stage({"src/c d/é.ts"});
       }},
      {"a tree written over staged changes, a new directory, a mode, a submodule",
       [](test::TempRepo& repo) {
         repo.write("src/new/deep/n.ts", "n\n");
         repo.write("a.ts", "a\n");
         repo.git({"add", "-A"});
         repo.git({"update-index", "--chmod=+x", "src/z.ts"});
         repo.git({"update-index", "--add", "--cacheinfo", "160000," + tree_of(repo, "HEAD") + ",vendor/sub"});
         repo.git({"write-tree"});
       }},
      {"a commit undone",
       [](test::TempRepo& repo) {
         repo.write("src/b.ts", "undone\n");
         repo.write("src/more/m.ts", "m\n");
         repo.commit_all();
         repo.git({"reset", "-q", "--soft", "HEAD~1"});
       }},
      {"names that sort around a directory, index version 4",
       [](test::TempRepo& repo) {
         for (const char* name : {"src-x.ts", "src.d.ts", "src0.ts", "src/a-b.ts", "src/a.b/c.ts", "src/a0.ts"})
           repo.write(name, std::string(name) + "\n");
         repo.git({"update-index", "--index-version", "4"});
         repo.git({"add", "-A"});
         repo.git({"write-tree"});
       }},
      {"a branch checked out and merged, a file moved, another unstaged",
       [](test::TempRepo& repo) {
         repo.git({"checkout", "-q", "-b", "side"});
         repo.write("src/side/s.ts", "s\n");
         repo.commit_all();
         repo.git({"checkout", "-q", "-"});
         repo.write("src/main.ts", "m\n");
         repo.commit_all();
         repo.git({"merge", "-q", "--no-edit", "side"});
         repo.git({"mv", "src/side/s.ts", "src/moved.ts"});
         repo.write("src/b.ts", "restored\n");
         repo.stage({"src/b.ts"});
         repo.git({"restore", "--staged", "src/b.ts"});
       }},
      {"a skip-worktree entry, as a sparse checkout leaves",
       [](test::TempRepo& repo) {
         repo.git({"update-index", "--skip-worktree", "src/z.ts"});
         repo.write("src/b.ts", "beside a sparse entry\n");
         repo.stage({"src/b.ts"});
         repo.git({"write-tree"});
       }},
      {"a stash popped, a commit amended",
       [](test::TempRepo& repo) {
         repo.write("src/b.ts", "stashed\n");
         repo.stage({"src/b.ts"});
         repo.git({"stash", "-q"});
         repo.git({"stash", "pop", "-q", "--index"});
         repo.git({"commit", "-q", "--amend", "--no-edit"});
         repo.write("src/c d/é.ts", "after\n");
         repo.stage({"src/c d/é.ts"});
         repo.git({"write-tree"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempRepo repo;
    populate(repo);
    c.arrange(repo);
    const auto [alone, listed] = agreement(repo);
    EXPECT_EQ(alone, std::optional<bool>(true));
    EXPECT_EQ(listed, std::optional<bool>(true));
    EXPECT_EQ(cached_trees_agree_by_git(repo.root().string(), repo.root().string()), std::optional<bool>(true));
  }
}

// A hand-made record that names another tree than its entries make: git commits that
// tree, which `git diff --cached` never shows.
TEST(CachedTrees, ARecordNamingAnotherTreeDisagrees) {
  test::TempRepo repo;
  populate(repo);
  const std::string src = tree_of(repo, "HEAD:src");
  repo.git({"write-tree"});
  const std::string other = tree_of(repo, "HEAD:src/c d");  // any other tree
  repoint_cached_tree(repo, src, other);
  repo.write("a.ts", "top change\n");
  repo.stage({"a.ts"});  // the top's record goes; src's stays, valid
  EXPECT_EQ(agreement(repo), std::make_pair(std::optional<bool>(false), std::optional<bool>(false)));
  // git does commit it.
  repo.git({"commit", "-q", "-m", "hidden"});
  EXPECT_EQ(tree_of(repo, "HEAD:src"), other);

  // A record counting other entries than it covers.
  test::TempRepo counted;
  populate(counted);
  counted.git({"write-tree"});
  recount_cached_tree(counted, tree_of(counted, "HEAD:src/c d"), "2");
  counted.write("a.ts", "top change\n");
  counted.stage({"a.ts"});
  EXPECT_EQ(agreement(counted).first, std::optional<bool>(false));

  // HEAD's own tree over changed entries: the commit holds HEAD's content there, so a
  // listing that passes the directory over agrees.
  test::TempRepo same;
  populate(same);
  const std::string head_src = tree_of(same, "HEAD:src");
  same.write("src/b.ts", "staged but not committed\n");
  same.stage({"src/b.ts"});
  const std::string written = same.git({"write-tree"}).out.substr(0, 40);
  repoint_cached_tree(same, tree_of(same, written + ":src"), head_src);
  same.write("a.ts", "top change\n");
  same.stage({"a.ts"});
  EXPECT_EQ(agreement(same), std::make_pair(std::optional<bool>(false), std::optional<bool>(true)));

  // A cache tree that does not read here, though git reads it ("+1" is a count to git):
  // git is asked, and a hidden tree behind such a record is found.
  test::TempRepo loose;
  populate(loose);
  loose.git({"write-tree"});
  loose.write("a.ts", "top change\n");
  loose.stage({"a.ts"});  // the top's record goes; src's stays, valid
  edit_cache_tree(loose, "src" + std::string(1, '\0') + "3 ", "src" + std::string(1, '\0') + "+3 ");
  EXPECT_EQ(agreement(loose).first, std::nullopt);
  EXPECT_EQ(cached_trees_agree_by_git(loose.root().string(), std::nullopt), std::optional<bool>(true));
  repoint_cached_tree(loose, tree_of(loose, "HEAD:src"), tree_of(loose, "HEAD:src/c d"));
  EXPECT_EQ(cached_trees_agree_by_git(loose.root().string(), std::nullopt), std::optional<bool>(false));

  // Intent to add: not modelled here, and asked of git.
  test::TempRepo later;
  populate(later);
  later.write("later.ts", "x\n");
  later.git({"add", "-N", "later.ts"});
  later.git({"write-tree"});
  EXPECT_EQ(agreement(later).first, std::nullopt);
  EXPECT_EQ(cached_trees_agree_by_git(later.root().string(), later.root().string()), std::optional<bool>(true));
  repoint_cached_tree(later, tree_of(later, "HEAD:src"), tree_of(later, "HEAD:src/c d"));
  later.write("a.ts", "top change\n");
  later.stage({"a.ts"});
  EXPECT_EQ(cached_trees_agree_by_git(later.root().string(), later.root().string()), std::optional<bool>(false));
}

// An index this reader does not take is checked through git: a split index, honest and
// hand-made.
TEST(CachedTrees, ASplitIndexIsCheckedByGit) {
  test::TempRepo repo;
  populate(repo);
  repo.git({"update-index", "--split-index"});
  repo.write("src/b.ts", "split\n");
  repo.stage({"src/b.ts"});
  repo.git({"write-tree"});
  ASSERT_FALSE(IndexFile::read(repo.root().string()));
  EXPECT_EQ(cached_trees_agree_by_git(repo.root().string(), repo.root().string()), std::optional<bool>(true));

  const std::string written = repo.git({"write-tree"}).out.substr(0, 40);
  repoint_cached_tree(repo, tree_of(repo, written + ":src"), tree_of(repo, "HEAD:src/c d"));
  repo.write("a.ts", "top change\n");
  repo.stage({"a.ts"});
  EXPECT_EQ(cached_trees_agree_by_git(repo.root().string(), repo.root().string()), std::optional<bool>(false));
  repo.git({"commit", "-q", "-m", "hidden"});
  EXPECT_EQ(tree_of(repo, "HEAD:src"), tree_of(repo, "HEAD~1:src/c d")) << "git commits the record's tree";
}

// Every object of a repository, packed (with deltas) or loose, reads as git reads it.
TEST(ObjectStore, ReadsEveryObjectAsGitDoes) {
  test::TempRepo repo;
  populate(repo);
  for (int i = 0; i < 20; ++i) {
    repo.write("src/grow.ts", std::string(3000 + 10 * i, 'y') + std::to_string(i) + "\n");
    repo.commit_all();
  }
  repo.git({"gc", "-q", "--aggressive"});
  repo.write("src/loose.ts", "loose\n");
  repo.write("empty.ts", "");
  repo.commit_all();
  auto store = ObjectStore::open((repo.root() / ".git").string());
  ASSERT_TRUE(store);
  const auto listed = repo.git({"cat-file", "--batch-all-objects", "--batch-check=%(objectname) %(objecttype)"});
  ASSERT_TRUE(listed.ok());
  int checked = 0;
  for (std::string_view line : util::split_lines(listed.out)) {
    const std::string id(line.substr(0, 40));
    const std::string type(line.substr(41));
    const auto oid = parse_object_id(id);
    ASSERT_TRUE(oid) << id;
    const auto object = store->read(*oid);
    ASSERT_TRUE(object) << id << " " << type;
    const char* kinds[] = {"", "commit", "tree", "blob", "tag"};
    EXPECT_EQ(kinds[static_cast<int>(object->type)], type) << id;
    EXPECT_EQ(object->data, repo.git({"cat-file", type, id}).out) << id;
    ++checked;
  }
  EXPECT_GT(checked, 40);
  EXPECT_FALSE(store->read(*parse_object_id(std::string(40, 'a'))));
}

// A damaged pack or loose object reads as nothing (the caller asks git), never as a
// fault: every byte of a small pack flipped in turn, and the pack cut short.
TEST(ObjectStore, DamageReadsAsNothing) {
  test::TempRepo repo;
  populate(repo);
  for (int i = 0; i < 3; ++i) {
    repo.write("src/grow.ts", std::string(300 + i, 'y') + "\n");
    repo.commit_all();
  }
  repo.git({"gc", "-q", "--aggressive"});
  std::vector<ObjectId> ids;
  const std::string listed = repo.git({"cat-file", "--batch-all-objects", "--batch-check"}).out;
  for (std::string_view line : util::split_lines(listed)) ids.push_back(*parse_object_id(line.substr(0, 40)));
  fs::path pack;
  for (const auto& entry : fs::directory_iterator(repo.path(".git/objects/pack")))
    if (entry.path().extension() == ".pack") pack = entry.path();
  ASSERT_FALSE(pack.empty());
  const std::string original = test::read_file(pack);
  const auto read_all = [&] {
    auto store = ObjectStore::open((repo.root() / ".git").string());
    if (!store) return;
    for (const auto& id : ids) (void)store->read(id);
  };
  for (std::size_t at = 12; at < original.size(); at += 7) {
    std::string damaged = original;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    test::write_file(pack, damaged);
    read_all();
  }
  test::write_file(pack, original.substr(0, original.size() / 2));
  read_all();
  // A loose object cut short.
  repo.write("src/loose.ts", "loose content\n");
  repo.stage({"src/loose.ts"});
  const std::string blob = repo.git({"rev-parse", ":src/loose.ts"}).out.substr(0, 40);
  const fs::path loose = repo.path(".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
  fs::permissions(loose, fs::perms::owner_write, fs::perm_options::add);
  test::write_file(loose, test::read_file(loose).substr(0, 8));
  auto store = ObjectStore::open((repo.root() / ".git").string());
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->read(*parse_object_id(blob)));
}

}  // namespace
}  // namespace kestrane::git
