// Stack detection on small project trees built in temporary directories.
#include "core/init/detect_stack.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::init {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Creates each path below `root`: a trailing "/" makes a directory, anything else an
// empty file.
void make_tree(const fs::path& root, const Strings& paths) {
  for (const auto& p : paths) {
    // A trailing slash is needed only where a directory must exist with nothing in it, as with
    // "dist/src/" or "apps/web/src/".
    if (p.ends_with('/')) fs::create_directories(root / p);
    else test::write_file(root / p, "");
  }
}

// Roots and extensions are vectors compared with EXPECT_EQ, so their order is part of what each
// case expects.
struct RootsCase {
  const char* name;
  Strings tree;
  std::string packageJson;  // empty: no package.json
  Strings roots;
  Strings exts;
};

TEST(DetectStack, RootsAndExtensions) {
  // With nothing counted ("empty", "skipped trees"), exts default to the TypeScript set plus
  // .astro. A .ts file gives the TypeScript set alone, plus any .vue, .svelte or .astro seen. A
  // lone .js file gives only the JavaScript set. "tests are not counted" keeps t.jsx out but
  // counts b.astro three directories deep.
  const std::vector<RootsCase> cases = {
      {"empty", {}, "", {"src"}, {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"plain src", {"src/a.ts", "src/b.vue"}, "", {"src"}, {".ts", ".tsx", ".mts", ".cts", ".vue"}},
      {"monorepo",
       {"apps/web/src/a.tsx", "packages/ui/src/b.svelte"},
       "",
       {"apps/web/src", "packages/ui/src"},
       {".ts", ".tsx", ".mts", ".cts", ".svelte"}},
      {"monorepo and src",
       {"apps/web/src/", "packages/ui/src/", "src/x.js"},
       "",
       {"apps/web/src", "packages/ui/src", "src"},
       {".js", ".jsx", ".mjs", ".cjs"}},
      {"deep workspace",
       {"modules/group/core/src/a.ts", "modules/group/node_modules/src/", "modules/group/x/y/z/"},
       R"({"workspaces": ["modules/group/*"]})",
       {"modules/group/*/src"},
       {".ts", ".tsx", ".mts", ".cts"}},
      {"workspace object, plain pattern and collapsed slashes",
       {"w/libs/one/src/a.jsx", "w/tools/two/src/"},
       R"({"workspaces": {"packages": ["w//libs/one", "w/tools/*"]}})",
       {"w/libs/one/src", "w/tools/*/src"},
       {".js", ".jsx", ".mjs", ".cjs"}},
      {"skipped trees",
       {"node_modules/x/src/a.ts", "dist/src/", ".worktrees/a/src/", ".next/b/src/"},
       "",
       {"src"},
       {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"tests are not counted",
       {"src/a.ts", "src/tests/t.jsx", "src/deep/er/est/b.astro"},
       "",
       {"src"},
       {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      // The fixtures directory a first init scaffolds is not part of the project.
      {"own directory",
       {".kestrane/fixtures/src/", "web/src/main.ts"},
       "",
       {"web/src"},
       {".ts", ".tsx", ".mts", ".cts"}},
      // Odd package.json shapes contribute nothing and crash nothing; d/e/f/src lies
      // beyond the root scan, so only a workspace pattern can find it.
      {"workspaces string",
       {"d/e/f/src/"},
       R"({"workspaces": "d/e/f"})",
       {"src"},
       {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"workspaces mixed array",
       {"d/e/f/src/"},
       R"({"workspaces": [1, null, {"x": 2}, "d/e/f", ["d"]]})",
       {"d/e/f/src"},
       {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"packages not an array",
       {"d/e/f/src/"},
       R"({"workspaces": {"packages": "d/e/f"}})",
       {"src"},
       {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"root array", {"d/e/f/src/"}, R"(["d/e/f"])", {"src"}, {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"not json", {"d/e/f/src/"}, "{workspaces: [\"d/e/f\"]", {"src"}, {".ts", ".tsx", ".mts", ".cts", ".astro"}},
      {"patterns leaving the project",
       {"d/e/f/src/"},
       R"({"workspaces": ["../outside", "/etc", "../*", "d/e/f/../f"]})",
       {"src"},
       {".ts", ".tsx", ".mts", ".cts", ".astro"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path target = dir.path() / "project";
    // outside/src/a.vue sits beside the project, so any walk that escapes target would show up as
    // a root or as .vue in exts.
    make_tree(dir.path(), {"outside/src/a.vue"});
    make_tree(target, c.tree);
    // Ensures target exists even when the case's tree is empty.
    fs::create_directories(target);
    if (!c.packageJson.empty()) test::write_file(target / "package.json", c.packageJson);
    DetectedStack stack = detect_stack(target.string());
    EXPECT_EQ(stack.roots, c.roots);
    // Expected defaulted exactly when the roots are just "src" and no src directory exists.
    // "workspaces string" is defaulted; "plain src" and "skipped trees", which has no project src,
    // differ only in whether src exists.
    EXPECT_EQ(stack.rootsDefaulted, c.roots == Strings{"src"} && !fs::exists(target / "src"));
    EXPECT_EQ(stack.exts, c.exts);
  }
}

TEST(DetectStack, SkipListAndCheckers) {
  test::TempDir dir;
  DetectedStack bare = detect_stack(dir.path().string());
  // A bare directory gets four skip directories and one checker, diff-shape with maxDirs 5.
  EXPECT_EQ(bare.skipDirs, (Strings{"node_modules", "dist", "tests", ".worktrees"}));
  ASSERT_EQ(bare.checkers.size(), 1u);
  EXPECT_EQ(bare.checkers.at("diff-shape"), (std::map<std::string, std::int64_t>{{"maxDirs", 5}}));

  // tsc needs both its tool and tsconfig.json.
  make_tree(dir.path(), {"coverage/", ".next/", "build", "node_modules/.bin/tsc"});
  // node_modules/.bin/tsc alone is not enough without tsconfig.json.
  EXPECT_FALSE(detect_stack(dir.path().string()).checkers.contains("tsc"));
  make_tree(dir.path(), {"tsconfig.json", "node_modules/.bin/knip", "node_modules/.bin/jscpd",
                         "node_modules/.bin/depcruise", "node_modules/.bin/type-coverage"});
  DetectedStack full = detect_stack(dir.path().string());
  // .next, build and coverage are appended in that fixed order, not in creation order, and "build"
  // counts even though it is a file here.
  EXPECT_EQ(full.skipDirs, (Strings{"node_modules", "dist", "tests", ".worktrees", ".next", "build", "coverage"}));
  Strings names;
  for (const auto& [name, settings] : full.checkers) names.push_back(name);
  // knip also needs its configuration, and says so when it is missing.
  EXPECT_EQ(names, (Strings{"depcruise", "diff-shape", "jscpd", "tsc", "type-coverage"}));
  // full was detected before knip.json was written, so it still carries the reason; the next check
  // uses a fresh detection.
  EXPECT_EQ(full.checkersOff.at("knip"), "no knip configuration (knip.json or a \"knip\" key in package.json)");
  make_tree(dir.path(), {"knip.json"});
  EXPECT_TRUE(detect_stack(dir.path().string()).checkers.contains("knip"));
  EXPECT_EQ(full.checkers.at("jscpd"), (std::map<std::string, std::int64_t>{{"minTokens", 50}}));
  // depcruise is enabled without settings, unlike diff-shape and jscpd.
  EXPECT_EQ(full.checkers.at("depcruise"), std::nullopt);

  // With the tool still present, removing tsconfig.json is enough to drop tsc again.
  fs::remove(dir.path() / "tsconfig.json");
  EXPECT_FALSE(detect_stack(dir.path().string()).checkers.contains("tsc"));
}

TEST(DetectStack, InstructionFiles) {
  test::TempDir dir;
  make_tree(dir.path(), {"CLAUDE.md", "a/b/c/CLAUDE.md", "a/b/c/d/CLAUDE.md", "node_modules/x/CLAUDE.md",
                         ".claude/skills/gate/SKILL.md", ".claude/skills/gate/ref/more.md", ".claude/agents/rev.md",
                         ".claude/commands/", ".cursorrules", ".clinerules", "AGENTS.md"});
  const ConventionSources s = detect_stack(dir.path().string()).conventionSources;
  // a/b/c/CLAUDE.md is found, while the one a level deeper and the one under node_modules are not.
  EXPECT_EQ(s.claude_md, (Strings{"CLAUDE.md", "a/b/c/CLAUDE.md"}));
  EXPECT_EQ(s.skills, (Strings{".claude/skills/gate/SKILL.md", ".claude/skills/gate/ref/more.md"}));
  EXPECT_EQ(s.agents, (Strings{".claude/agents/rev.md"}));
  // An empty commands directory yields an empty list, not an error.
  EXPECT_EQ(s.commands, Strings{});
  // Editor rule files are listed sorted: .clinerules before .cursorrules.
  EXPECT_EQ(s.editor_rules, (Strings{".clinerules", ".cursorrules"}));
  EXPECT_EQ(s.knowledge_docs, (Strings{"AGENTS.md"}));
}

// Links are never followed: loops end, and a root that points out of the project is
// not walked.
TEST(DetectStack, SymbolicLinksAreNotFollowed) {
  test::TempDir dir;
  test::TempDir outside;
  make_tree(outside.path(), {"lib/a.vue"});
  make_tree(dir.path(), {"web/", "app/src/a.ts"});
  // web/loop points back at the project root; following it would make the walk cycle.
  fs::create_directory_symlink(dir.path(), dir.path() / "web" / "loop");
  // .claude links to itself and so resolves nowhere; skills must stay empty.
  fs::create_directory_symlink(dir.path() / ".claude", dir.path() / ".claude");  // dangling self-loop
  // src is a link into another directory holding a.vue. It is still named as a root, but .vue
  // never reaches exts.
  fs::create_directory_symlink(outside.path() / "lib", dir.path() / "src");
  // app/src/up points at app, a second loop inside a real root.
  fs::create_directory_symlink(dir.path() / "app", dir.path() / "app" / "src" / "up");
  DetectedStack stack = detect_stack(dir.path().string());
  EXPECT_EQ(stack.roots, (Strings{"app/src", "src"}));
  EXPECT_EQ(stack.exts, (Strings{".ts", ".tsx", ".mts", ".cts"}));  // nothing from behind the outside link
  EXPECT_TRUE(stack.conventionSources.skills.empty());
}

TEST(DetectStack, MissingOrUnreadableTargetContributesNothing) {
  test::TempDir dir;
  // A target that does not exist still returns a result, with roots defaulted.
  DetectedStack missing = detect_stack((dir.path() / "nope").string());
  EXPECT_TRUE(missing.rootsDefaulted);
  make_tree(dir.path(), {"locked/src/a.vue"});
  // locked/src exists but cannot be listed, so it is named as a root while its a.vue stays unseen.
  fs::permissions(dir.path() / "locked" / "src", fs::perms::none);
  DetectedStack locked = detect_stack((dir.path() / "locked").string());
  EXPECT_EQ(locked.roots, Strings{"src"});
  // The superuser can read the directory despite its permissions, so the extension check is made
  // only for other users.
  if (::geteuid() != 0) {
    EXPECT_EQ(locked.exts, (Strings{".ts", ".tsx", ".mts", ".cts", ".astro"}));
  }
}

}  // namespace
}  // namespace kestrane::init
