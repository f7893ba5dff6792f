// `install-skills` as a user runs it: the shipped skills below the tool root go to
// ~/.claude/skills of a temporary HOME.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/tool_root.hpp"
#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Takes each directory directly below the tool root's skills directory as one skill name and
// ignores plain files; the expected output is built in this same iteration order, so the exact
// comparisons assume the command reports skills in that order too.
std::vector<std::string> shipped_skills() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(tool_root()) / "skills"))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  return names;
}

// Three runs against one temporary HOME: the first copies every skill, the second leaves a
// user-edited copy alone, and --force writes the shipped file over it again.
TEST(InstallSkillsCommand, InstallsThenSkipsThenUpdates) {
  TempRepo repo;
  const auto names = shipped_skills();
  ASSERT_FALSE(names.empty());
  // Builds the exact expected stdout, one line per skill with the given status, e.g. "kestrane:
  // skill kestrane-gate — installed".
  auto lines = [&](std::string_view status) {
    std::string out;
    for (const auto& name : names) out += "kestrane: skill " + name + " — " + std::string(status) + "\n";
    return out;
  };

  auto first = repo.run({"install-skills"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, lines("installed"));
  const fs::path skill = repo.home() / ".claude/skills/kestrane-gate/SKILL.md";
  EXPECT_EQ(read_file(skill), read_file(fs::path(tool_root()) / "skills/kestrane-gate/SKILL.md"));

  // Only this one file is edited, yet every skill is expected as skipped, so skipping does not
  // depend on a copy differing from the shipped file.
  write_file(skill, "changed by the user");
  auto second = repo.run({"install-skills"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, lines("skipped"));
  EXPECT_EQ(read_file(skill), "changed by the user");

  auto forced = repo.run({"install-skills", "--force"});
  EXPECT_EQ(forced.exitCode, 0);
  EXPECT_EQ(forced.out, lines("updated"));
  EXPECT_EQ(read_file(skill), read_file(fs::path(tool_root()) / "skills/kestrane-gate/SKILL.md"));
}

// A regular file at ~/.claude/skills blocks creating the directory: exit 1, empty stdout, an error
// naming the path with a trailing slash, and the file left as it was.
TEST(InstallSkillsCommand, SkillsDirectoryThatIsAFileFailsWithTheMkdirMessage) {
  TempRepo repo;
  write_file(repo.home() / ".claude/skills", "not a directory");
  auto r = repo.run({"install-skills"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("kestrane: mkdir " + (repo.home() / ".claude/skills/").string())) << r.err;
  EXPECT_EQ(read_file(repo.home() / ".claude/skills"), "not a directory");
}

}  // namespace
}  // namespace kestrane::test
