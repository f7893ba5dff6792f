// The install command init prints, in the words of the project's package manager.
#include "core/init/install_command.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::init {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The tools init asks for when package.json names none of them, in this order; the leading space
// lets the list follow "kestrane" directly.
const std::string kTools =
    " @ast-grep/cli@0.51.1 typescript@5.9.3 knip@5.88.1 jscpd@4.0.5 dependency-cruiser@17.4.3 type-coverage@2.30.3";

// The lock file chooses the manager and whether a root flag is added. Only Yarn classic (a "# yarn
// lockfile v1" lock with workspaces) adds -W, and only pnpm with a pnpm-workspace.yaml adds -w. A
// Yarn lock with __metadata, or any .yarnrc.yml, counts as Berry and gets no flag. npm gets none
// even with workspaces. A Bun lock wins over a package-lock.json, and no lock file at all means
// npm.
TEST(InstallCommand, FollowsTheLockFileAndTheWorkspaceRoot) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string words;
  };
  const std::string manifest = "{\"name\": \"app\"}\n";
  const std::string workspaces = "{\"private\": true, \"workspaces\": [\"packages/*\"]}\n";
  const std::vector<Case> cases = {
      {"no lock file", {{"package.json", manifest}}, "npm i -D -E"},
      {"npm", {{"package.json", workspaces}, {"package-lock.json", "{}"}}, "npm i -D -E"},
      {"yarn classic", {{"package.json", manifest}, {"yarn.lock", "# yarn lockfile v1\n"}}, "yarn add -D -E"},
      {"yarn classic workspaces",
       {{"package.json", workspaces}, {"yarn.lock", "# yarn lockfile v1\n"}},
       "yarn add -D -E -W"},
      {"yarn berry",
       {{"package.json", workspaces}, {"yarn.lock", "# x\n\n__metadata:\n  version: 8\n"}},
       "yarn add -D -E"},
      {"yarn berry by its settings",
       {{"package.json", manifest}, {"yarn.lock", ""}, {".yarnrc.yml", ""}},
       "yarn add -D -E"},
      {"pnpm", {{"package.json", manifest}, {"pnpm-lock.yaml", ""}}, "pnpm add -D -E"},
      {"pnpm workspace",
       {{"package.json", manifest}, {"pnpm-lock.yaml", ""}, {"pnpm-workspace.yaml", ""}},
       "pnpm add -D -E -w"},
      {"bun", {{"package.json", manifest}, {"bun.lock", ""}, {"package-lock.json", "{}"}}, "bun add -d --exact"},
      {"bun binary lock", {{"package.json", manifest}, {"bun.lockb", ""}}, "bun add -d --exact"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so no lock file from an earlier case is seen.
    TempDir dir;
    for (const auto& [name, text] : c.files) write_file(dir.path() / name, text);
    // The package.json here names no tool, so every case ends with kestrane and the full list.
    EXPECT_EQ(install_command(dir.path().string()), c.words + " kestrane" + kTools);
  }
}

// Names in devDependencies, dependencies and optionalDependencies all count, whatever version they
// give. So kestrane, typescript, knip and jscpd drop out and three tools remain.
TEST(InstallCommand, LeavesOutWhatThePackageJsonNames) {
  TempDir dir;
  write_file(dir.path() / "package.json",
             "{\"devDependencies\": {\"kestrane\": \"0.1.0\", \"typescript\": \"^5.4.0\"}, "
             "\"dependencies\": {\"knip\": \"5\"}, \"optionalDependencies\": {\"jscpd\": \"4\"}}\n");
  EXPECT_EQ(install_command(dir.path().string()),
            "npm i -D -E @ast-grep/cli@0.51.1 dependency-cruiser@17.4.3 type-coverage@2.30.3");
  std::string all = "{\"devDependencies\": {\"kestrane\": \"0.1.0\"";
  for (const auto& tool : pinned_tools()) all += ", \"" + std::string(tool.package) + "\": \"1\"";
  write_file(dir.path() / "package.json", all + "}}\n");
  // With everything named there is nothing to run, and the result is the empty string rather than
  // a bare "npm i -D -E".
  EXPECT_EQ(install_command(dir.path().string()), "");
  // A manifest that does not parse names nothing.
  write_file(dir.path() / "package.json", "{\"devDependencies\": ");
  // Still npm, since the directory has no lock file.
  EXPECT_EQ(install_command(dir.path().string()), "npm i -D -E kestrane" + kTools);
}

// The versions init recommends are the ones the test suite runs.
TEST(InstallCommand, PinsTheVersionsTheTestsUse) {
  auto text = util::read_file(fs::path(test::source_dir()) / "package.json");
  ASSERT_TRUE(text) << text.error();
  auto doc = util::parse_json(*text);
  ASSERT_TRUE(doc);
  const auto& pinned = (*doc)["devDependencies"];
  // Equal counts make an extra devDependency in the project's own package.json fail here, not only
  // a missing or different one.
  ASSERT_EQ(pinned.size(), pinned_tools().size());
  // The "" fallback turns an absent package into a plain mismatch against its version.
  for (const auto& tool : pinned_tools())
    EXPECT_EQ(pinned.value(std::string(tool.package), ""), tool.version) << tool.package;
}

}  // namespace
}  // namespace kestrane::init
