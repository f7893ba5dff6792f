// A repository cloned from a stranger may commit symbolic links where the program keeps
// its files. Every file the program writes inside a repository is refused when a link
// takes it outside, and nothing beside the repository changes; links that stay inside
// keep working.
#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {
namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";
// Turns on only the as-any pack, so "x as any" in src/a.ts is the one finding. The same text is
// placed in the neighbour's kdir, so a run through a linked .kestrane still reads a valid
// configuration.
const std::string kConfigText = "baseline = [\"as-any\"]\n";
// The shared ending of most refusal messages; the case whose link points into .git spells out its
// own ending instead.
const std::string kRefusal = ": a symbolic link on the way takes it outside the repository";

// Every entry below `dir` except the repository and its HOME: type, link target, and a
// digest of the content.
std::string neighbours(const fs::path& dir) {
  std::string out;
  // By default the iterator does not descend into directory links, so a link under the neighbour's
  // tree is recorded as a link and its target is never walked.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(dir);
    // Only the top-level entries named repo and home are skipped: continue drops the entry and
    // disable_recursion_pending skips its contents, because runs may legitimately change both
    // trees.
    if (relative == "repo" || relative == "home") {
      it.disable_recursion_pending();
      continue;
    }
    out += relative.string();
    // is_symlink must be tested first, because is_regular_file and is_directory follow links;
    // otherwise a link to .bashrc would be hashed as that file, and a relinked entry could go
    // unnoticed.
    if (it->is_symlink()) out += " -> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out += " " + util::sha256_hex(read_file(it->path()));
    else if (it->is_directory()) out += "/";
    out += "\n";
  }
  return out;
}

// A repository and, beside it, a neighbour's files that links point at.
struct Scene {
  // Creates the neighbour's link targets: an existing file, a plain directory, a directory holding
  // a valid configuration, and an existing baseline.
  Scene() {
    write_file(victim / ".bashrc", "export PATH=/usr/bin\n");
    write_file(victim / "dir/notes.txt", "notes\n");
    write_file(victim / "kdir/config.toml", kConfigText);
    write_file(victim / "baseline.json", "{\"version\": 1, \"generated\": \"x\", \"entries\": {}}\n");
  }
  // Creates the link's parent directories first and stores the target text as given, so it
  // resolves from the link's own directory. For example, ../../victim/profile placed at
  // .kestrane/stats.jsonl climbs from .kestrane to the repository root, then to its parent, and
  // lands on victim/profile.
  void link(const std::string& at, const std::string& target) const {
    fs::create_directories(repo.path(at).parent_path());
    fs::create_symlink(target, repo.path(at));
  }
  // Writes a repository file unless a link already sits at it or on the way.
  void write(const std::string& relative, const std::string& text) const {
    // Checks the path, then each parent in turn: for .kestrane/suppressions.json it tests that
    // path and then .kestrane, stopping when parent_path becomes empty. Skipping keeps the setup
    // from writing through a link into the neighbour's files before the snapshot, and leaves the
    // link in place for the program to meet.
    for (fs::path at = relative; !at.empty(); at = at.parent_path())
      if (fs::is_symlink(repo.path(at.string()))) return;
    repo.write(relative, text);
  }
  // A clean or a blocked file staged for a commit run.
  void stage(bool blocked) const {
    // In a blocked commit the as-any pack reports as-any-cast on this line; the clean text has
    // nothing to report.
    repo.write("src/a.ts", blocked ? "const a = x as any;\n" : "export const a = 1;\n");
    repo.stage({"src/a.ts"});
  }
  TempRepo repo;
  // Members are initialized in declaration order, so repo already exists when this initializer
  // calls repo.root().
  fs::path victim = repo.root().parent_path() / "victim";
};

// CleanCommit and BlockedCommit take the same arguments and differ only in the staged content.
enum class Command { CleanCommit, BlockedCommit, Baseline, BaselineUpdate, BaselinePrune, Init, Uninstall };

std::vector<std::string> args_of(Command run) {
  switch (run) {
    case Command::CleanCommit:
    case Command::BlockedCommit: return {"--staged", "--config", kCfg};
    case Command::Baseline: return {"baseline", "--config", kCfg};
    case Command::BaselineUpdate: return {"baseline", "--config", kCfg, "--update"};
    case Command::BaselinePrune: return {"baseline", "--config", kCfg, "--prune"};
    case Command::Init: return {"init"};
    case Command::Uninstall: return {"uninstall"};
  }
  // Reached only for a value outside the listed enumerators, where no arguments are returned.
  return {};
}

// Each case places its links, runs one command, and then checks the exit status, the message
// naming the refused path, and that nothing beside the repository changed.
TEST(HostileWrites, LinksOutOfTheRepositoryAreRefused) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // repository path → link target
    Command run;
    // Worked values: a refused side file leaves a clean commit at 0 and a blocked one at 1; a
    // refused write makes baseline and init end with 1, and baseline on an already existing file
    // ends with 2.
    int status;
    std::string message;      // expected in standard error; "{path}" is the repository path
    std::string path;         // repository-relative path named by the message
    std::string absent = {};  // a repository path that must not appear
  } cases[] = {
      {"health file to a neighbour's file",
       {{".kestrane/cache/checker-health.json", "../../../victim/.bashrc"}},
       Command::CleanCommit,
       0,
       "⚠ KESTRANE: checker health not recorded — refusing to write {path}" + kRefusal,
       ".kestrane/cache/checker-health.json"},
      {"cache directory to a neighbour's directory",
       {{".kestrane/cache", "../../victim/dir"}},
       Command::CleanCommit,
       0,
       "⚠ KESTRANE: checker health not recorded — refusing to write {path}" + kRefusal,
       ".kestrane/cache/checker-health.json"},
      {"project incident log to a file not there yet",
       {{".kestrane/stats.jsonl", "../../victim/profile"}},
       Command::BlockedCommit,
       1,
       "⚠ KESTRANE: project incident log not written — refusing to write {path}" + kRefusal,
       ".kestrane/stats.jsonl"},
      {"project incident log into git's hooks",
       {{".kestrane/stats.jsonl", "../.git/hooks/pre-commit"}},
       Command::BlockedCommit,
       1,
       "⚠ KESTRANE: project incident log not written — refusing to write {path}: a symbolic link on the way takes "
       "it inside the repository's .git directory",
       ".kestrane/stats.jsonl",
       ".git/hooks/pre-commit"},
      {"configuration directory to a neighbour's directory (incident log)",
       {{".kestrane", "../victim/kdir"}},
       Command::BlockedCommit,
       1,
       "⚠ KESTRANE: project incident log not written — refusing to write {path}" + kRefusal,
       ".kestrane/stats.jsonl"},
      {"configuration directory to a neighbour's directory (health)",
       {{".kestrane", "../victim/kdir"}},
       Command::BlockedCommit,
       1,
       "⚠ KESTRANE: checker health not recorded — refusing to write {path}" + kRefusal,
       ".kestrane/cache/checker-health.json"},
      {"baseline --update to a neighbour's file",
       {{".kestrane/baseline.json", "../../victim/.bashrc"}},
       Command::BaselineUpdate,
       1,
       "kestrane: refusing to write {path}" + kRefusal,
       ".kestrane/baseline.json"},
      {"baseline --update to a file not there yet",
       {{".kestrane/baseline.json", "../../victim/new.json"}},
       Command::BaselineUpdate,
       1,
       "kestrane: refusing to write {path}" + kRefusal,
       ".kestrane/baseline.json"},
      {"baseline --prune to a neighbour's baseline",
       {{".kestrane/baseline.json", "../../victim/baseline.json"}},
       Command::BaselinePrune,
       1,
       "kestrane: refusing to write {path}" + kRefusal,
       ".kestrane/baseline.json"},
      {"baseline with the link already there",
       {{".kestrane/baseline.json", "../../victim/.bashrc"}},
       Command::Baseline,
       2,
       "kestrane: baseline.json exists — use `baseline --update`",
       ""},
      {"baseline in a linked configuration directory",
       {{".kestrane", "../victim/kdir"}},
       Command::Baseline,
       1,
       "kestrane: refusing to write {path}" + kRefusal,
       ".kestrane/baseline.json"},
      {"init: configuration directory",
       {{".kestrane", "../victim/dir"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/rules/ast"},
      {"init: rules directory",
       {{".kestrane/rules", "../../victim/dir"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/rules/ast"},
      {"init: fixtures directory",
       {{".kestrane/fixtures", "../../victim/dir"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/fixtures/src"},
      {"init: suppression list (refused before its backup copies the target in)",
       {{".kestrane/suppressions.json", "../../victim/.bashrc"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/suppressions.json",
       ".kestrane/suppressions.json.bak"},
      {"init: suppressions backup",
       {{".kestrane/suppressions.json.bak", "../../victim/.bashrc"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/suppressions.json.bak"},
      {"init: dependency-cruiser file as a directory",
       {{".kestrane/depcruise.cjs", "../../victim/dir"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/depcruise.cjs"},
      {"init: dependency-cruiser file not there yet",
       {{".kestrane/depcruise.cjs", "../../victim/d.cjs"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/depcruise.cjs"},
      {"init: instruction-file list",
       {{".kestrane/convention-sources.json", "../../victim/.bashrc"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/convention-sources.json"},
      {"init: .gitignore",
       {{".kestrane/.gitignore", "../../victim/.bashrc"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".kestrane/.gitignore"},
      {"init: project agent settings",
       {{".claude/settings.json", "../../victim/.bashrc"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".claude/settings.json"},
      {"init: project agent settings directory",
       {{".claude", "../victim/dir"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".claude"},
      {"init: project agent settings backup",
       {{".claude/settings.json.bak", "../../victim/.bashrc"}},
       Command::Init,
       1,
       "kestrane: init failed: refusing to write {path}" + kRefusal,
       ".claude/settings.json.bak"},
      // uninstall keeps the replaced settings text in a backup beside the file.
      {"uninstall: project settings backup to a neighbour's file",
       {{".claude/settings.json.bak", "../../victim/.bashrc"}},
       Command::Uninstall,
       1,
       "kestrane: project settings — refusing to write {path}" + kRefusal,
       ".claude/settings.json.bak"},
      {"uninstall: project settings backup to a file not there yet",
       {{".claude/settings.json.bak", "../../victim/profile"}},
       Command::Uninstall,
       1,
       "kestrane: project settings — refusing to write {path}" + kRefusal,
       ".claude/settings.json.bak"},
      {"uninstall: project settings backup to a neighbour's directory",
       {{".claude/settings.json.bak", "../../victim/dir"}},
       Command::Uninstall,
       1,
       "kestrane: project settings — refusing to write {path}" + kRefusal,
       ".claude/settings.json.bak"},
      {"init: a linked configuration counts as existing",
       {{".kestrane/config.toml", "../../victim/kdir/config.toml"}},
       Command::Init,
       0,
       "already exists — preserved (not overwritten)",
       ""},
  };
  // Each case builds a fresh Scene, so links and neighbour files never carry over from one case to
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const TempRepo& repo = scene.repo;
    // Inserting the "model" key right after the first brace makes the installed file differ from
    // what uninstall removes, so uninstall must rewrite it and back it up. init's own .bak is
    // removed because create_symlink throws if the path already exists.
    if (c.run == Command::Uninstall) {
      // Installed, then the user's own setting added: uninstall rewrites the file.
      ASSERT_EQ(repo.run({"init", "--agent-settings"}).exitCode, 0);
      std::string settings = read_file(repo.path(".claude/settings.json"));
      settings.insert(settings.find('{') + 1, "\n  \"model\": \"mine\",");
      repo.write(".claude/settings.json", settings);
      fs::remove(repo.path(".claude/settings.json.bak"));
    }
    // Links are made before any setup write, so scene.write sees them and skips the linked paths.
    for (const auto& [at, target] : c.links) scene.link(at, target);
    if (c.run == Command::Init) {
      // With depcruise detected, init also writes depcruise.cjs, which the two dependency-cruiser
      // cases need in order to reach their links.
      write_file(repo.path("node_modules/.bin/depcruise"), "");  // depcruise detected
      // An existing suppression list and an existing settings file give init something to back up,
      // which reaches the .bak cases; each write is skipped when a link lies on its path.
      scene.write(".kestrane/suppressions.json", "{\"entries\": [{\"why\": \"approved\"}], \"version\": 1}\n");
      scene.write(".claude/settings.json", "{}\n");  // merged, so a backup is made
    } else {
      // When .kestrane is linked this write is skipped, and victim/kdir/config.toml supplies the
      // same configuration through the link.
      scene.write(kCfg, kConfigText);
    }
    // Uninstall needs no source file; baseline and init runs get the blocked line, so a baseline
    // has a violation to record.
    if (c.run == Command::CleanCommit || c.run == Command::BlockedCommit) scene.stage(c.run == Command::BlockedCommit);
    else if (c.run != Command::Uninstall) repo.write("src/a.ts", "const a = x as any;\n");

    // The snapshot is taken after all setup and just before the run, so only the program's own
    // writes can change it.
    const std::string before = neighbours(repo.root().parent_path());
    auto r = repo.run(args_of(c.run));
    EXPECT_EQ(r.exitCode, c.status) << r.err;
    std::string message = c.message;
    // "{path}" is 6 characters long and is replaced with the absolute repository path. For
    // example, .kestrane/stats.jsonl becomes repo.path(".kestrane/stats.jsonl"). Messages without
    // the placeholder, such as "baseline.json exists", are matched exactly as written.
    if (auto at = message.find("{path}"); at != std::string::npos) message.replace(at, 6, repo.path(c.path).string());
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // Equal snapshots mean nothing beside the repository was created, removed, relinked or
    // rewritten, including targets that did not exist yet, such as victim/profile.
    EXPECT_EQ(neighbours(repo.root().parent_path()), before);
    // For the .git case the hook file must not appear; for the suppression list, the refusal must
    // come before any backup is made.
    if (!c.absent.empty()) {
      EXPECT_FALSE(util::entry_exists(repo.path(c.absent)));
    }
    // The global log lives under HOME, outside the repository, so refusing the project log must
    // not drop the global record of the blocked rule.
    if (c.run == Command::BlockedCommit) {  // the global log is still written
      EXPECT_NE(read_file(repo.home() / ".kestrane/stats.jsonl").find("\"ruleId\":\"as-any-cast\""), std::string::npos);
    }
  }
}

// The reverse of the test above: a link whose target stays inside the repository is followed,
// nothing is refused, the link survives, and the written content ends up in the target.
TEST(HostileWrites, LinksInsideTheRepositoryStillWork) {
  struct Case {
    std::string name;
    std::string at, target;  // the link, and the repository path it names
    Command run;
    std::string written;  // found in the target afterwards
  } cases[] = {
      {"health file", ".kestrane/cache/checker-health.json", "state/health.json", Command::CleanCommit,
       "\"version\": 1"},
      {"cache directory", ".kestrane/cache", "state/cache", Command::CleanCommit, "\"version\": 1"},
      {"project incident log", ".kestrane/stats.jsonl", "state/stats.jsonl", Command::BlockedCommit,
       "\"ruleId\":\"as-any-cast\""},
      {"baseline --update", ".kestrane/baseline.json", "state/baseline.json", Command::BaselineUpdate, "\"ruleId\": "},
      {"init's instruction-file list", ".kestrane/convention-sources.json", "state/sources.json", Command::Init,
       "generated_hint"},
      {"init's project agent settings", ".claude/settings.json", "state/settings.json", Command::Init,
       "commit-hook.sh"},
  };
  // A fresh Scene per case keeps each case's link and state directory apart from the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const TempRepo& repo = scene.repo;
    // init writes its own configuration; every other command needs one already present.
    if (c.run != Command::Init) repo.write_config(kConfigText);
    // Prepares each target: the cache target as a directory, an empty valid baseline for --update,
    // "{}" for init to merge settings into, and otherwise just the parent directory, so the
    // program creates the file itself.
    if (c.at == ".kestrane/cache") fs::create_directories(repo.path(c.target));
    else if (c.run == Command::BaselineUpdate) repo.write(c.target, "{\"version\": 1, \"entries\": {}}\n");
    else if (c.at == ".claude/settings.json") repo.write(c.target, "{}\n");
    else fs::create_directories(repo.path(c.target).parent_path());
    // The link text is relative to the link's directory. For example, with
    // .kestrane/cache/checker-health.json and state/health.json, lexically_relative gives
    // ../../state/health.json.
    scene.link(c.at, repo.path(c.target).lexically_relative(repo.path(c.at).parent_path()).string());
    if (c.run == Command::CleanCommit || c.run == Command::BlockedCommit) scene.stage(c.run == Command::BlockedCommit);
    else repo.write("src/a.ts", "const a = x as any;\n");

    auto r = repo.run(args_of(c.run));
    // Only a blocked commit exits with 1; the clean commit, baseline --update and init all end
    // with 0.
    EXPECT_EQ(r.exitCode, c.run == Command::BlockedCommit ? 1 : 0) << r.err;
    // Any "refusing" in stderr means a link inside the repository was treated as one leading out
    // of it.
    EXPECT_EQ(r.err.find("refusing"), std::string::npos) << r.err;
    // The program must write through the link and not replace it with a regular file.
    EXPECT_TRUE(fs::is_symlink(repo.path(c.at)));
    // When the cache directory itself is linked, the health file is created inside the target
    // directory under its usual name; in every other case the link names the file directly.
    const fs::path written =
        c.at == ".kestrane/cache" ? repo.path(c.target) / "checker-health.json" : repo.path(c.target);
    EXPECT_NE(read_file(written).find(c.written), std::string::npos) << read_file(written);
  }
}

}  // namespace
}  // namespace kestrane::test
