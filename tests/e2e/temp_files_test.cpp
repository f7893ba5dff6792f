// A writer killed between creating its temporary file and renaming it leaves
// ".<name>.tmp-XXXXXX" behind. The next write of that file removes it, and a project's
// .kestrane/.gitignore (which init writes) keeps such files, and the incident log, out of commits.
#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

TEST(TempFiles, TheNextBaselineWriteRemovesALeftover) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  repo.write("src/a.ts", "const a = x as any;\n");
  repo.write(".kestrane/.baseline.json.tmp-Xy12Z9", std::string(4096, '{'));
  repo.write(".kestrane/.config.toml.tmp-Xy12Z9", "another file's");
  auto r = repo.run({"baseline", "--config", ".kestrane/config.toml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(util::entry_exists(repo.path(".kestrane/.baseline.json.tmp-Xy12Z9")));
  EXPECT_TRUE(util::entry_exists(repo.path(".kestrane/.config.toml.tmp-Xy12Z9")));
}

TEST(TempFiles, InitKeepsTheIncidentLogAndTemporaryFilesOutOfCommits) {
  TempRepo repo;
  ASSERT_EQ(repo.run({"init"}).exitCode, 0);
  EXPECT_EQ(read_file(repo.path(".kestrane/.gitignore")), "stats.jsonl\n.*.tmp-??????\n");
  repo.write(".kestrane/stats.jsonl", "{}\n");
  repo.git({"add", "-A"});
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "--", ".kestrane/stats.jsonl"}).out, "");

  // An existing file gains what it lacks, once.
  repo.write(".kestrane/.gitignore", "node_modules");  // no final line feed
  ASSERT_EQ(repo.run({"init"}).exitCode, 0);
  ASSERT_EQ(repo.run({"init"}).exitCode, 0);
  EXPECT_EQ(read_file(repo.path(".kestrane/.gitignore")), "node_modules\nstats.jsonl\n.*.tmp-??????\n");

  // Git reads it as meant: our temporary names ignored, the real files not.
  auto ignored =
      repo.git({"check-ignore", "--no-index", ".kestrane/.baseline.json.tmp-Xy12Z9",
                ".kestrane/.suppressions.json.tmp-abcdef", ".kestrane/baseline.json", ".kestrane/config.toml"});
  EXPECT_EQ(ignored.out, ".kestrane/.baseline.json.tmp-Xy12Z9\n.kestrane/.suppressions.json.tmp-abcdef\n");
}

}  // namespace
}  // namespace kestrane::test
