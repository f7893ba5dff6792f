// `uninstall [--all]` gives the repository and the home directory back as they were
// before `init`, whatever was there already; the user's .kestrane/ stays.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Every file and directory below `root` with its mode and content, leaving out git's
// own files (but not its hooks) and .kestrane/.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    if ((relative.starts_with(".git") && !relative.starts_with(".git/hooks")) || relative.starts_with(".kestrane")) {
      if (it->is_directory() && relative != ".git") it.disable_recursion_pending();
      continue;
    }
    const auto mode = static_cast<unsigned>(fs::symlink_status(it->path()).permissions());
    tree[relative] = std::to_string(mode) + (it->is_regular_file() ? ":" + read_file(it->path()) : "/");
  }
  return tree;
}

TEST(Uninstall, GivesBackTheRepositoryAndHomeAsBeforeInit) {
  struct Case {
    std::string name;
    bool existing;  // a hook and project settings of the user's own before init
  } cases[] = {{"fresh", false}, {"existing", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    repo.write("src/a.ts", "export const a = 1;\n");
    if (c.existing) {
      repo.write(".git/hooks/pre-commit", "#!/bin/sh\necho mine\n");
      fs::permissions(repo.path(".git/hooks/pre-commit"), fs::perms(0750));
      repo.write(".claude/settings.json", "{ \"model\": \"x\",\n  \"hooks\": {} }\n");
    }
    const auto repo_before = snapshot(repo.root());
    const auto home_before = snapshot(repo.home());

    ASSERT_EQ(repo.run({"init"}).exitCode, 0);
    ASSERT_NE(snapshot(repo.root()), repo_before);
    auto r = repo.run({"uninstall", "--all"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.existing ? "pre-commit hook removed" : "pre-commit hook deleted"), std::string::npos)
        << r.out;
    EXPECT_EQ(snapshot(repo.root()), repo_before) << r.out;
    EXPECT_EQ(snapshot(repo.home()), home_before) << r.out;
    EXPECT_TRUE(fs::exists(repo.path(".kestrane/config.toml")));

    // Twice: nothing left to do, nothing changes.
    auto again = repo.run({"uninstall", "--all"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find(c.existing ? "pre-commit hook not-present" : "pre-commit hook not-found"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(snapshot(repo.root()), repo_before);
  }
}

TEST(Uninstall, KeepsWhatTheUserAddedAfterInstall) {
  TempRepo repo;
  ASSERT_EQ(repo.run({"init", "--agent-settings"}).exitCode, 0);
  std::string settings = read_file(repo.path(".claude/settings.json"));
  settings.insert(settings.find('{') + 1, "\n  \"model\": \"mine\",");
  repo.write(".claude/settings.json", settings);
  auto r = repo.run({"uninstall"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(read_file(repo.path(".claude/settings.json")), "{\n  \"model\": \"mine\"\n}\n");
  // Without --all the home directory is left alone.
  EXPECT_TRUE(fs::exists(repo.home() / ".claude" / "skills" / "kestrane-gate"));
}

}  // namespace
}  // namespace kestrane::test
