// File writers: confinement to a repository, appends that never leave a torn line,
// atomic replacement (modes, links, failures) and the clean-up of temporary files a
// killed writer left behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::util {
namespace {
namespace fs = std::filesystem;

// A repository and a neighbour outside it, in one temporary directory.
struct Layout {
  // Builds repo/.git/hooks, repo/state/kept.json, outside/profile and outside/dir. These are the
  // targets the link cases point into.
  Layout() {
    fs::create_directories(repo / ".git/hooks");
    fs::create_directories(repo / "state");
    fs::create_directories(outside / "dir");
    test::write_file(outside / "profile", "export A=1\n");
    test::write_file(repo / "state/kept.json", "{}\n");
  }
  // Creates the link's parent directories first. The target is stored exactly as given, so a
  // relative target resolves from the link's own directory.
  void link(const std::string& at, const std::string& target) const {
    fs::create_directories((repo / at).parent_path());
    fs::create_symlink(target, repo / at);
  }
  // dir is declared before repo and outside. Members are initialised in declaration order, so its
  // path exists when their initialisers read it.
  test::TempDir dir;
  fs::path repo = dir.path() / "repo";
  fs::path outside = dir.path() / "outside";
};

// For each case, confine must either resolve the written path to its physical place inside the
// repository while still showing the path as asked, or refuse. A refusal names the path and says
// where a link on the way leads: outside the repository, or into .git.
TEST(Confine, LinksThatLeaveTheRepositoryAreRefused) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link → target
    std::string path;                                        // what is written
    std::string lands;  // repository-relative place it resolves to; empty when refused
    std::string why;    // part of the refusal
  } cases[] = {
      {"plain file", {}, "k/stats.jsonl", "k/stats.jsonl", ""},
      {"missing directories", {}, "k/a/b/c.json", "k/a/b/c.json", ""},
      {"link to a file inside", {{"k/baseline.json", "../state/kept.json"}}, "k/baseline.json", "state/kept.json", ""},
      {"link to a directory inside", {{"k/cache", "../state"}}, "k/cache/h.json", "state/h.json", ""},
      {"absolute link inside", {{"k/cache", "REPO/state"}}, "k/cache/h.json", "state/h.json", ""},
      {"chain that stays inside", {{"k/a", "b"}, {"k/b", "../state/kept.json"}}, "k/a", "state/kept.json", ""},
      {"link to an outside file", {{"k/h.json", "../../outside/profile"}}, "k/h.json", "", "outside the repository"},
      {"dangling link outside", {{"k/h.json", "../../outside/new"}}, "k/h.json", "", "outside the repository"},
      {"absolute link outside", {{"k/h.json", "OUTSIDE/profile"}}, "k/h.json", "", "outside the repository"},
      {"directory link outside", {{"k/cache", "../../outside/dir"}}, "k/cache/h.json", "", "outside the repository"},
      {"the whole directory", {{"k", "../outside/dir"}}, "k/x/h.json", "", "outside the repository"},
      {"chain that leaves", {{"k/a", "b"}, {"k/b", "../../outside/profile"}}, "k/a", "", "outside the repository"},
      {"up through a linked directory", {{"k/d", "../../outside/dir"}}, "k/d/../profile", "", "outside the repository"},
      {"into git's hooks", {{"k/stats.jsonl", "../.git/hooks/pre-commit"}}, "k/stats.jsonl", "", ".git directory"},
  };
  // A fresh Layout for each case keeps one case's links from affecting the next.
  for (const auto& c : cases) {
    Layout at;
    for (auto [link, target] : c.links) {
      // "REPO/" and "OUTSIDE/" are 5 and 8 characters long, so substr drops the marker and its
      // slash and makes the link target absolute.
      if (target.starts_with("REPO")) target = (at.repo / target.substr(5)).string();
      if (target.starts_with("OUTSIDE")) target = (at.outside / target.substr(8)).string();
      at.link(link, target);
    }
    auto confined = confine(at.repo, at.repo / c.path);
    if (c.lands.empty()) {
      ASSERT_FALSE(confined) << c.name;
      EXPECT_TRUE(confined.error().starts_with("refusing to write " + (at.repo / c.path).string() +
                                               ": a symbolic link on the way takes it "))
          << confined.error();
      EXPECT_NE(confined.error().find(c.why), std::string::npos) << confined.error();
    } else {
      ASSERT_TRUE(confined) << c.name << ": " << confined.error();
      EXPECT_EQ(confined->physical, at.repo / c.lands) << c.name;
      EXPECT_EQ(confined->shown, at.repo / c.path) << c.name;
    }
  }
}

// Two links pointing at each other never resolve, and the error carries the system's text for
// ELOOP. A root that does not exist is an error too.
TEST(Confine, LinkLoopsAndMissingRootsAreErrors) {
  Layout at;
  at.link("k/a", "b");
  at.link("k/b", "a");
  auto loop = confine(at.repo, at.repo / "k/a");
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().find(std::strerror(ELOOP)), std::string::npos) << loop.error();
  EXPECT_FALSE(confine(at.dir.path() / "gone", at.dir.path() / "gone/x"));
}

// Writes through a link that stays inside replace the target, not the link.
TEST(Confine, WritersKeepLinksInside) {
  // Both writers follow the confined path to state/kept.json. The link itself stays a link, and
  // the append lands after the atomic write's content.
  Layout at;
  at.link("k/baseline.json", "../state/kept.json");
  auto path = confine(at.repo, at.repo / "k/baseline.json");
  ASSERT_TRUE(path);
  ASSERT_TRUE(write_file_atomic(*path, "new\n"));
  EXPECT_TRUE(fs::is_symlink(at.repo / "k/baseline.json"));
  EXPECT_EQ(test::read_file(at.repo / "state/kept.json"), "new\n");
  ASSERT_TRUE(append_to_file(*path, "more\n"));
  EXPECT_EQ(test::read_file(at.repo / "state/kept.json"), "new\nmore\n");

  // Directories missing below the repository are made by the appender, so a confined path to a
  // fresh place can be appended to directly.
  auto fresh = confine(at.repo, at.repo / "k/deep/er/log.jsonl");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(append_to_file(*fresh, "x\n"));
  ASSERT_TRUE(create_directories(*confine(at.repo, at.repo / "k/made/here")));
  EXPECT_TRUE(fs::is_directory(at.repo / "k/made/here"));
}

// A disk with `g_free` bytes left: writes take what fits, then fail as a full disk does.
std::size_t g_free = 0;
// Has the same signature as ::write, so appends can be given it. Worked example: with g_free at 14
// and a longer buffer, the first call writes 14 bytes, and the next call sees 0 and fails with
// ENOSPC.
ssize_t full_disk_write(int fd, const void* data, std::size_t size) {
  if (g_free == 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t put = ::write(fd, data, std::min(size, g_free));
  if (put > 0) g_free -= static_cast<std::size_t>(put);
  return put;
}

// Each case sets how many bytes the disk still takes. Any append that cannot finish must leave the
// file exactly as it was, including a torn last line it had started to close.
TEST(Append, AFailedWriteLeavesNoTornLine) {
  const std::string line = R"({"file":"src/é.ts","ruleId":"r"})"
                           "\n";
  struct Case {
    std::string name, before;
    std::size_t free;
    std::string after;
    bool ok;
  } cases[] = {
      {"room enough", "{}\n", 1000, "{}\n" + line, true},
      {"disk full at once", "{}\n", 0, "{}\n", false},
      {"cut inside the é", "{}\n", 14, "{}\n", false},
      {"cut just before the line feed", "{}\n", line.size() - 1, "{}\n", false},
      {"new file, cut", "", 5, "", false},
      {"older torn line is closed first", "{\"ruleId\":\"to", 1000, "{\"ruleId\":\"to\n" + line, true},
      {"older torn line, cut again", "{\"ruleId\":\"to", 4, "{\"ruleId\":\"to", false},
  };
  // Both the plain-path and the confined-path overloads must behave the same on every case.
  for (bool confined : {false, true}) {
    for (const auto& c : cases) {
      test::TempDir dir;
      // The logs directory is not created beforehand, so the cases whose "before" is empty also
      // check that an append creates it.
      const fs::path log = dir.path() / "logs/stats.jsonl";
      if (!c.before.empty()) test::write_file(log, c.before);
      // Reset for each case, because full_disk_write uses up g_free as it writes.
      g_free = c.free;
      auto appended = confined ? append_to_file(*confine(dir.path(), log), line, full_disk_write)
                               : append_to_file(log, line, full_disk_write);
      EXPECT_EQ(appended.has_value(), c.ok) << c.name;
      if (!c.ok) {
        // A failed append reports "write <path>: <strerror>" with the path of the log as given.
        EXPECT_EQ(appended.error(), "write " + log.string() + ": " + std::strerror(ENOSPC)) << c.name;
      }
      EXPECT_EQ(test::read_file(log), c.after) << c.name << (confined ? " (confined)" : "");
    }
  }
}

// One appender for many lines: the same appends, the file opened once. A torn end is
// closed before the first line, and a write that fails part-way is rolled back while
// the lines before it stay.
TEST(Append, OneAppenderForManyLines) {
  test::TempDir dir;
  const fs::path log = dir.path() / "logs/stats.jsonl";
  test::write_file(log, "{\"ruleId\":\"to");
  // The existing torn line is closed with a line feed before "a" is written, as the final content
  // shows.
  auto appender = Appender::open(log);
  ASSERT_TRUE(appender.has_value()) << appender.error();
  ASSERT_TRUE(appender->append("a\n"));
  ASSERT_TRUE(appender->append("b\n"));
  // One free byte lets "c" in before the write fails. That byte is then rolled back, while the
  // earlier "a" and "b" stay.
  g_free = 1;
  EXPECT_FALSE(appender->append("ccc\n", full_disk_write));
  EXPECT_EQ(test::read_file(log), "{\"ruleId\":\"to\na\nb\n");
  // stats.jsonl is a regular file, so a path below it cannot be opened.
  EXPECT_FALSE(Appender::open(dir.path() / "logs/stats.jsonl/x"));  // a file where a directory must be
}

// A killed writer leaves ".<name>.tmp-XXXXXX" behind; the next write of the same file
// removes it, but never a temporary file a live writer holds, nor another file's.
TEST(AtomicWrite, LeftoverTemporaryFilesOfTheTargetGo) {
  // Only names of the form ".baseline.json.tmp-" plus six characters are removed (AbC123 and
  // zz9999). Kept are another file's leftover, a seven-character tail, a name without the leading
  // dot, a symbolic link and a file under an exclusive flock.
  test::TempDir dir;
  const fs::path d = dir.path();
  for (const char* name : {".baseline.json.tmp-AbC123", ".baseline.json.tmp-zz9999", ".other.json.tmp-AbC123",
                           ".baseline.json.tmp-toolong", ".baseline.json.tmp-held00", "baseline.json.tmp-AbC123"})
    test::write_file(d / name, "partial");
  fs::create_symlink(d / "elsewhere", d / ".baseline.json.tmp-link00");
  int held = ::open((d / ".baseline.json.tmp-held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // An exclusive lock on the file makes it look like a writer that is still alive, so the clean-up
  // must leave it alone.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomic(d / "baseline.json", "{}\n"));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(d)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"baseline.json", ".other.json.tmp-AbC123", ".baseline.json.tmp-toolong",
                                         ".baseline.json.tmp-held00", ".baseline.json.tmp-link00",
                                         "baseline.json.tmp-AbC123"}));
  ::close(held);

  // Through a confined path too, in the directory of the file it resolves to.
  fs::create_directories(d / "state");
  // The leftover sits beside the link's target in state/, not beside the link. So clean-up has to
  // happen in the resolved file's directory.
  test::write_file(d / "state/.kept.json.tmp-Qw3rty", "partial");
  fs::create_symlink("state/kept.json", d / "kept.json");
  ASSERT_TRUE(write_file_atomic(*confine(d, d / "kept.json"), "{}\n"));
  EXPECT_FALSE(entry_exists(d / "state/.kept.json.tmp-Qw3rty"));
  EXPECT_EQ(test::read_file(d / "state/kept.json"), "{}\n");
}

// Names of the entries in `dir` (links not followed).
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// fs::status follows links. The mask 07777 keeps the permission bits together with setuid, setgid
// and sticky.
unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 07777; }

// An existing file keeps its own mode, even read-only 0444, and only a new file takes the given
// mode. Both durability settings must agree. The old content is longer than the new, so a leftover
// tail would show.
TEST(AtomicWrite, ExistingFilesKeepTheirModeNewOnesGetTheGivenOne) {
  struct Case {
    std::string name;
    std::optional<unsigned> existing;  // mode of the file already there, if any
    unsigned given, expected;
  } cases[] = {
      {"new, default", std::nullopt, 0644, 0644},    {"new, private", std::nullopt, 0600, 0600},
      {"new, executable", std::nullopt, 0755, 0755}, {"executable stays so", 0755, 0644, 0755},
      {"private stays so", 0600, 0644, 0600},        {"read-only is still replaced", 0444, 0644, 0444},
  };
  for (auto durability : {Durability::Flushed, Durability::Unflushed}) {
    for (const auto& c : cases) {
      test::TempDir dir;
      const fs::path file = dir.path() / "hook";
      if (c.existing) {
        test::write_file(file, "old content that is longer\n");
        fs::permissions(file, static_cast<fs::perms>(*c.existing));
      }
      auto written = write_file_atomic(file, "new\n", c.given, durability);
      ASSERT_TRUE(written) << c.name << ": " << written.error();
      EXPECT_EQ(test::read_file(file), "new\n") << c.name;
      EXPECT_EQ(mode_of(file), c.expected) << c.name;
      EXPECT_EQ(entries(dir.path()), std::set<std::string>{"hook"}) << c.name;
    }
  }
}

// A link is kept and its final target (created when missing) takes the content.
TEST(AtomicWrite, WritesThroughSymbolicLinks) {
  // Each link stays a link with its target unchanged, and the final target gets the content as a
  // regular file. b/file is made 0600 so that keeping the target's mode shows.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link → target
    std::string written, lands;
  } cases[] = {
      {"link beside its target", {{"a/link", "file"}}, "a/link", "a/file"},
      {"link into another directory", {{"a/link", "../b/file"}}, "a/link", "b/file"},
      {"absolute link", {{"a/link", "ROOT/b/file"}}, "a/link", "b/file"},
      {"chain of links", {{"a/link", "../b/link"}, {"b/link", "file"}}, "a/link", "b/file"},
      {"dangling link", {{"a/link", "../b/new"}}, "a/link", "b/new"},
      {"linked directory", {{"a/dir", "../b"}}, "a/dir/file", "b/file"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const fs::path root = dir.path();
    fs::create_directories(root / "a");
    test::write_file(root / "b/file", "old\n");
    fs::permissions(root / "b/file", fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::pair<std::string, std::string>> links = c.links;
    for (auto& [link, target] : links) {
      // "ROOT/" is 5 characters, so the link becomes absolute within this case's temporary
      // directory.
      if (target.starts_with("ROOT")) target = (root / target.substr(5)).string();
      fs::create_symlink(target, root / link);
    }
    auto written = write_file_atomic(root / c.written, "new\n");
    ASSERT_TRUE(written) << c.name << ": " << written.error();
    EXPECT_EQ(test::read_file(root / c.lands), "new\n") << c.name;
    EXPECT_FALSE(fs::is_symlink(root / c.lands)) << c.name;
    // Only b/file existed before, with mode 0600. "b/new" is created by the write and gets the
    // default 0644.
    EXPECT_EQ(mode_of(root / c.lands), c.lands == "b/file" ? 0600u : 0644u) << c.name;
    for (const auto& [link, target] : links) {
      EXPECT_TRUE(fs::is_symlink(root / link)) << c.name << ": " << link;
      EXPECT_EQ(fs::read_symlink(root / link), fs::path(target)) << c.name << ": " << link;
    }
    for (const char* sub : {"a", "b"})
      for (const auto& name : entries(root / sub))
        EXPECT_EQ(name.find(kTempSuffix), std::string::npos) << c.name << ": " << sub << "/" << name;
  }
}

// Lowers the file size limit of this process for one scope, so that writes fail part-way
// as on a full disk (with EFBIG instead of the signal).
class FileSizeLimit {
 public:
  // Saves the current limit and the SIGXFSZ action, then ignores SIGXFSZ, so that going over the
  // lowered soft limit fails with EFBIG instead of ending the process. active_ records whether the
  // limit was actually lowered.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  // Restores the limit first and the signal action second, so nothing written after the scope is
  // cut short or killed.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  struct sigaction saved_action_ {};
  bool active_ = false;
};

// A write that fails leaves the old file as it was and no temporary file behind.
TEST(AtomicWrite, AFailedWriteKeepsTheOldFile) {
  // Three different failures: EFBIG part-way, EISDIR when renaming onto a directory, and ENOENT
  // for a missing parent. Each must leave the directory's entries exactly as before.
  test::TempDir dir;
  const fs::path d = dir.path();
  test::write_file(d / "kept.json", "{\"old\":true}\n");
  fs::create_directories(d / "dir.json");
  const std::set<std::string> before = entries(d);

  // Cut off part-way through the temporary file.
  std::expected<void, std::string> cut;
  {
    // The limit lives in its own block, so the two later writes run without it. A 1 MiB write
    // cannot fit in 4096 bytes.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.active());
    cut = write_file_atomic(d / "kept.json", std::string(1 << 20, 'x'));
  }
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "write " + (d / "kept.json").string() + ": " + std::strerror(EFBIG));
  // Written in full, but it cannot take the place of a directory.
  auto onto_directory = write_file_atomic(d / "dir.json", "{}\n");
  ASSERT_FALSE(onto_directory);
  EXPECT_EQ(onto_directory.error(), "write " + (d / "dir.json").string() + ": " + std::strerror(EISDIR));
  // No directory to put the temporary file in.
  auto no_directory = write_file_atomic(d / "missing/x.json", "{}\n");
  ASSERT_FALSE(no_directory);
  EXPECT_EQ(no_directory.error(), "write " + (d / "missing/x.json").string() + ": " + std::strerror(ENOENT));

  EXPECT_EQ(test::read_file(d / "kept.json"), "{\"old\":true}\n");
  EXPECT_TRUE(fs::is_directory(d / "dir.json"));
  EXPECT_TRUE(fs::is_empty(d / "dir.json"));
  EXPECT_EQ(entries(d), before);
}

TEST(AtomicWrite, AnUnwritableDirectoryKeepsTheOldFile) {
  // Root ignores the directory's missing write bit, so the write would succeed and the test would
  // prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test::TempDir dir;
  const fs::path d = dir.path() / "locked";
  test::write_file(d / "kept.json", "old\n");
  // Read and search only: the old file can be seen, but no temporary file can be created beside
  // it.
  fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
  auto written = write_file_atomic(d / "kept.json", "new\n");
  // Write permission is given back before any assertion, so a failing ASSERT cannot leave a locked
  // directory behind.
  fs::permissions(d, fs::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "write " + (d / "kept.json").string() + ": " + std::strerror(EACCES));
  EXPECT_EQ(test::read_file(d / "kept.json"), "old\n");
  EXPECT_EQ(entries(d), std::set<std::string>{"kept.json"});
}

}  // namespace
}  // namespace kestrane::util
