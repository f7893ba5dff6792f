// Copying skills: nested layouts, skip/force, and the failures that end the run.
#include "core/install/skills.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::install {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temp dir. source and target are only paths inside it, and each test
// creates whatever it needs.
class Skills : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path source = dir.path() / "tool/skills";
  fs::path target = dir.path() / "home/.claude/skills";

  // Fails the test on an error and returns an empty list in that case. Results are sorted by name
  // so that comparisons do not depend on the order the directory is read in.
  std::vector<SkillResult> install(bool force) {
    auto results = install_skills(source.string(), target.string(), force);
    EXPECT_TRUE(results) << results.error();
    if (!results) return {};
    std::sort(results->begin(), results->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return *results;
  }
};

// Flattens each result to "name status", for example "gate installed", so a whole run compares as
// one vector.
std::vector<std::string> statuses(const std::vector<SkillResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.name + " " + r.status);
  return out;
}

// A missing source and a source that is a regular file both succeed with no results. The target
// directory is never created.
TEST_F(Skills, MissingSourceGivesNothing) {
  EXPECT_TRUE(install(false).empty());
  test::write_file(source, "a file, not a directory");
  EXPECT_TRUE(install(false).empty());
  EXPECT_FALSE(util::entry_exists(target));
}

// Only real directories directly under source count as skills, so README.md and the symlink
// "linked" to review are left out. Inside a skill the whole tree is copied, including empty
// directories and the owner-exec bit.
TEST_F(Skills, NestedLayoutIsReproducedAndReRunsSkipUnlessForced) {
  test::write_file(source / "gate/SKILL.md", "gate v1");
  test::write_file(source / "gate/docs/deep/er/notes.md", "deep");
  fs::create_directories(source / "gate/empty/dir");
  test::write_file(source / "gate/tool.sh", "#!/bin/sh\n");
  fs::permissions(source / "gate/tool.sh", fs::perms::owner_exec, fs::perm_options::add);
  test::write_file(source / "review/SKILL.md", "review");
  test::write_file(source / "README.md", "not a skill");
  fs::create_symlink(source / "review", source / "linked");  // not a skill either

  EXPECT_EQ(statuses(install(false)), (std::vector<std::string>{"gate installed", "review installed"}));
  EXPECT_EQ(test::read_file(target / "gate/docs/deep/er/notes.md"), "deep");
  EXPECT_TRUE(fs::is_directory(target / "gate/empty/dir"));
  EXPECT_NE(fs::status(target / "gate/tool.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(util::entry_exists(target / "README.md"));
  EXPECT_FALSE(util::entry_exists(target / "linked"));

  // Installed skills are not compared or touched without force.
  test::write_file(target / "gate/SKILL.md", "edited by the user");
  test::write_file(source / "gate/SKILL.md", "gate v2");
  // Without force an existing skill reports skipped even though its source changed, and the user's
  // edit survives.
  EXPECT_EQ(statuses(install(false)), (std::vector<std::string>{"gate skipped", "review skipped"}));
  EXPECT_EQ(test::read_file(target / "gate/SKILL.md"), "edited by the user");

  // Force overwrites same-named files and leaves extra ones.
  test::write_file(target / "gate/local.md", "mine");
  // Force reports updated for each skill. It overwrites files that share a name and keeps files
  // that exist only in the target, such as local.md.
  EXPECT_EQ(statuses(install(true)), (std::vector<std::string>{"gate updated", "review updated"}));
  EXPECT_EQ(test::read_file(target / "gate/SKILL.md"), "gate v2");
  EXPECT_EQ(test::read_file(target / "gate/local.md"), "mine");
}

// A symlink to a file inside a skill arrives as a regular file holding the content of the link's
// target.
TEST_F(Skills, SymlinkedFileInsideASkillIsCopiedAsContent) {
  test::write_file(dir.path() / "shared.md", "shared text");
  fs::create_directories(source / "gate");
  fs::create_symlink(dir.path() / "shared.md", source / "gate/shared.md");
  EXPECT_EQ(statuses(install(false)), (std::vector<std::string>{"gate installed"}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target / "gate/shared.md")));
  EXPECT_EQ(test::read_file(target / "gate/shared.md"), "shared text");
}

// Without force, a regular file where the skill directory belongs only gives "skipped". With force
// the whole call fails with "mkdir <path>: " and a reason, and the file is left unchanged.
TEST_F(Skills, TargetThatIsARegularFile) {
  test::write_file(source / "gate/SKILL.md", "gate");
  test::write_file(target / "gate", "a file where the skill would go");
  EXPECT_EQ(statuses(install(false)), (std::vector<std::string>{"gate skipped"}));
  auto forced = install_skills(source.string(), target.string(), true);
  ASSERT_FALSE(forced);
  EXPECT_TRUE(forced.error().starts_with("mkdir " + (target / "gate").string() + ": ")) << forced.error();
  EXPECT_EQ(test::read_file(target / "gate"), "a file where the skill would go");
}

// The same failure one level deeper. A file blocking a nested directory turns the forced call into
// an error, not a per-skill status.
TEST_F(Skills, FileInTheWayOfANestedDirectoryEndsTheRun) {
  test::write_file(source / "gate/docs/a.md", "a");
  test::write_file(target / "gate/docs", "file in the way");
  auto forced = install_skills(source.string(), target.string(), true);
  ASSERT_FALSE(forced);
  EXPECT_TRUE(forced.error().starts_with("mkdir " + (target / "gate/docs").string() + ": ")) << forced.error();
}

}  // namespace
}  // namespace kestrane::install
