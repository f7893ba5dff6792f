// The full scan's listing against a reference walk through std::filesystem, on trees that
// hold what a directory reader can get wrong: links, loops, unreadable directories, odd
// names, skipped directories at any depth, paths longer than the kernel takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/gate/candidates.hpp"
#include "core/util/paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {
namespace fs = std::filesystem;

// The listing's rules written the plain way: every entry lstat'ed, paths built and
// stripped by std::filesystem.
std::vector<std::string> reference_walk(const Config& config) {
  std::vector<std::string> out;
  for (const auto& root_path : config.rootPaths) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root_path, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      const auto status = it->symlink_status(type_ec);
      if (type_ec) continue;
      const std::string name = it->path().filename().string();
      if (fs::is_directory(status)) {
        if (config.skipDirs.contains(name)) it.disable_recursion_pending();
        continue;
      }
      if (!fs::is_regular_file(status) || !config.exts.contains(extension_of(name))) continue;
      auto relative = util::strip_prefix(it->path(), config.root);
      if (!relative) continue;
      std::string text = util::path_text(*relative);
      std::replace(text.begin(), text.end(), '\\', '/');
      out.push_back(text);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

enum class Kind { File, Link, Fifo, Locked, Unsearchable };

struct Node {
  Kind kind;
  std::string path;
  std::string target = {};  // a link's target
};

// Directories of 200-byte names, one inside the other, `levels` deep below `dir`, with an
// "f.ts" in each: made and removed through descriptors, as their paths outgrow PATH_MAX.
class DeepTree {
 public:
  DeepTree(const fs::path& dir, int levels) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      fds_.push_back(fd);
      ::mkdirat(fd, kName.c_str(), 0755);
      fd = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd >= 0) ::close(::openat(fd, "f.ts", O_WRONLY | O_CREAT, 0644));
    }
    if (fd >= 0) ::close(fd);
  }
  ~DeepTree() {
    for (auto it = fds_.rbegin(); it != fds_.rend(); ++it) {
      const int inner = ::openat(*it, kName.c_str(), O_RDONLY | O_DIRECTORY);
      if (inner >= 0) {
        ::unlinkat(inner, "f.ts", 0);
        ::close(inner);
      }
      ::unlinkat(*it, kName.c_str(), AT_REMOVEDIR);
      ::close(*it);
    }
  }
  DeepTree(const DeepTree&) = delete;
  DeepTree& operator=(const DeepTree&) = delete;
  static inline const std::string kName = std::string(200, 'd');

 private:
  std::vector<int> fds_;
};

struct Case {
  const char* name;
  std::vector<Node> nodes;
  std::string roots;  // the TOML array
  std::vector<std::string> expected;
  bool needsPermissions = false;
};

TEST(AllCandidates, MatchesTheReferenceWalk) {
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD, what an undecodable byte becomes
  const std::vector<Case> cases = {
      {"links to files and to directories are not followed",
       {{Kind::File, "src/a.ts"},
        {Kind::File, "src/lib/b.ts"},
        {Kind::File, "outside/c.ts"},
        {Kind::Link, "src/file-link.ts", "a.ts"},
        {Kind::Link, "src/dir-link", "lib"},
        {Kind::Link, "src/out", "../outside"},
        {Kind::Link, "src/dangling.ts", "nowhere.ts"}},
       R"(["src"])",
       {"src/a.ts", "src/lib/b.ts"}},
      {"link loops",
       {{Kind::File, "src/x/a.ts"},
        {Kind::Link, "src/x/here", "."},
        {Kind::Link, "src/x/up", ".."},
        {Kind::Link, "src/self.ts", "self.ts"},
        {Kind::Link, "src/ping", "pong"},
        {Kind::Link, "src/pong", "ping"}},
       R"(["src"])",
       {"src/x/a.ts"}},
      {"a root that is a link is entered, under its own name",
       {{Kind::File, "real/a.ts"}, {Kind::Link, "code", "real"}},
       R"(["code"])",
       {"code/a.ts"}},
      {"names with spaces, undecodable bytes and backslashes",
       {{Kind::File, "src/with space/a b.ts"},
        {Kind::File, "src/\xFF\xFE.ts"},
        {Kind::File, "src/d\xE9j\xE0/x.ts"},
        {Kind::File, "src/caf\xC3\xA9.ts"},
        {Kind::File, "src/back\\slash.ts"}},
       R"(["src"])",
       {"src/back/slash.ts", "src/caf\xC3\xA9.ts", "src/d" + bad + "j" + bad + "/x.ts", "src/with space/a b.ts",
        "src/" + bad + bad + ".ts"}},
      {"skipped directories at any depth, a root itself named like one",
       {{Kind::File, "src/node_modules/a.ts"},
        {Kind::File, "src/x/node_modules/y/b.ts"},
        {Kind::File, "src/x/y/dist/c.ts"},
        {Kind::File, "src/x/tests.ts"},
        {Kind::File, "src/x/c.ts"},
        {Kind::File, "dist/d.ts"}},
       R"(["src", "dist"])",
       {"dist/d.ts", "src/x/c.ts", "src/x/tests.ts"}},
      {"extensions, test files and entries that are not files",
       {{Kind::File, "src/a.test.ts"},
        {Kind::File, "src/a.test.tsx"},
        {Kind::File, "src/a.spec.ts"},
        {Kind::File, "src/.ts"},
        {Kind::File, "src/noext"},
        {Kind::File, "src/upper.TS"},
        {Kind::File, "src/page.astro"},
        {Kind::File, "src/dir.ts/inner.tsx"},
        {Kind::Fifo, "src/pipe.ts"}},
       R"(["src"])",
       {"src/a.spec.ts", "src/a.test.ts", "src/a.test.tsx", "src/dir.ts/inner.tsx", "src/page.astro"}},
      {"overlapping, dotted, missing and non-directory roots",
       {{Kind::File, "src/a.ts"}, {Kind::File, "src/lib/b.ts"}, {Kind::File, "file.ts"}},
       // Roots are normalised and each is listed once: "./src/lib" and "src/../src/lib"
       // are one root, whose files are listed again beside those of "src".
       R"(["src", "./src/lib", "missing", "file.ts", "src/../src/lib"])",
       {"src/a.ts", "src/lib/b.ts", "src/lib/b.ts"}},
      {"directories that may not be read or searched",
       {{Kind::File, "src/open/a.ts"},
        {Kind::File, "src/locked/b.ts"},
        {Kind::Locked, "src/locked"},
        {Kind::File, "src/listable/c.ts"},
        {Kind::File, "src/listable/inner/d.ts"},
        {Kind::Unsearchable, "src/listable"}},
       R"(["src"])",
       {"src/open/a.ts"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPermissions && ::geteuid() == 0) continue;  // permissions do not bind root
    TempRepo repo;
    for (const auto& node : c.nodes) {
      const fs::path at = repo.path(node.path);
      fs::create_directories(at.parent_path());
      switch (node.kind) {
        case Kind::File: repo.write(node.path, "x\n"); break;
        case Kind::Link: fs::create_symlink(node.target, at); break;
        case Kind::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
        case Kind::Locked: ::chmod(at.c_str(), 0); break;
        case Kind::Unsearchable: ::chmod(at.c_str(), 0444); break;
      }
    }
    repo.write_config("roots = " + c.roots + "\n");
    auto config = load_config(repo.path(".kestrane/config.toml").string());
    ASSERT_TRUE(config) << config.error();
    const auto listed =
        list_candidates(CandidateRequest{.mode = CandidateMode::All, .filePath = {}, .range = {}}, *config);
    EXPECT_EQ(listed, c.expected);
    EXPECT_EQ(listed, reference_walk(*config));
  }
}

// A file whose whole path the kernel would refuse could never be read by name: it is not
// listed, while the shallower files on the way are.
TEST(AllCandidates, PathsBeyondPathMaxAreLeftOut) {
  TempRepo repo;
  repo.write("src/a.ts", "x\n");
  repo.write_config("roots = [\"src\"]\n");
  const int levels = PATH_MAX / 200 + 2;
  DeepTree deep(repo.path("src"), levels);
  auto config = load_config(repo.path(".kestrane/config.toml").string());
  ASSERT_TRUE(config) << config.error();

  std::vector<std::string> expected{"src/a.ts"};
  std::string below;
  for (int i = 0; i < levels; ++i) {
    below += DeepTree::kName + "/";
    if (config->rootPaths[0].size() + 1 + below.size() + 4 < PATH_MAX) expected.push_back("src/" + below + "f.ts");
  }
  ASSERT_GT(expected.size(), 2U);  // the tree reaches both sides of the limit
  ASSERT_LT(expected.size(), static_cast<std::size_t>(levels) + 1);
  std::sort(expected.begin(), expected.end());
  const auto listed =
      list_candidates(CandidateRequest{.mode = CandidateMode::All, .filePath = {}, .range = {}}, *config);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed, reference_walk(*config));
}

}  // namespace
}  // namespace kestrane::test
