// Checkers at the cost of the change, through the built binary: findings block only in
// the files a change touches, a checker over the commit budget is left to `--diff`, the
// tools' caches live below the user's cache directory, and a cached answer is the answer
// a fresh run gives.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kTsconfig =
    "{\n  \"compilerOptions\": {\n    \"strict\": true,\n    \"types\": []\n  },\n  \"include\": [\"src\"]\n}\n";

// The lines of the report from the first checker section on: what the checkers found.
std::string checker_sections(const std::string& err) {
  std::string visible = strip_ansi(err);
  const auto at = visible.find("── checker:");
  return at == std::string::npos ? std::string() : visible.substr(at);
}

std::vector<fs::path> cache_files(const fs::path& home, std::string_view prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home / ".cache" / "kestrane", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  return found;
}

class ScopeGate : public CheckerGate {
 protected:
  ScopeGate() : CheckerGate("tsc") {}
};

TEST_F(ScopeGate, TypeErrorsBlockOnlyInTheFilesTheCommitTouches) {
  use_real_tool();
  repo.write_config("[checkers.tsc]\n");
  repo.write("tsconfig.json", kTsconfig);
  // The untouched error is in a file the touched one imports: a change is checked in
  // the program of its files and what they need, and what that finds elsewhere is counted.
  repo.write("src/slug.ts", "export const slug: number = \"not a number\";\n");
  repo.write("src/template.ts", "import { slug } from './slug';\nexport const one: number = slug;\n");
  repo.commit_all();
  // A link the repository plants where build information used to go leads nowhere now.
  write_file(repo.home() / "outside.txt", "keep\n");
  fs::create_directories(repo.path(".kestrane/cache"));
  fs::create_symlink(repo.home() / "outside.txt", repo.path(".kestrane/cache/tsc-tsconfig.json.tsbuildinfo"));

  repo.write("src/template.ts", "import { slug } from './slug';\nexport const two: number = slug;\n");
  repo.stage({"src/template.ts"});
  auto untouched = repo.run(staged());
  EXPECT_EQ(untouched.exitCode, 0) << untouched.err;
  EXPECT_TRUE(has(untouched.err,
                  "⚠ KESTRANE: 1 checker finding(s) in files this change does not touch — advisory, not blocking\n"))
      << untouched.err;

  repo.write("src/template.ts", "import { slug } from './slug';\nexport const two: number = \"two\" + slug;\n");
  repo.stage({"src/template.ts"});
  auto touched = repo.run(staged());
  EXPECT_EQ(touched.exitCode, 1) << touched.err;
  EXPECT_TRUE(has(checker_sections(touched.err), "[HIGH] tsc-TS2322 src/template.ts:2\n")) << touched.err;
  EXPECT_FALSE(has(checker_sections(touched.err), "src/slug.ts")) << touched.err;

  // The build information is the user's cache, not the repository's.
  EXPECT_FALSE(cache_files(repo.home(), "tsc-change-tsconfig.json-").empty());
  EXPECT_TRUE(cache_files(repo.path(".kestrane"), "tsc-").empty());
  EXPECT_EQ(read_file(repo.home() / "outside.txt"), "keep\n");
}

// A warm run (build information and result caches in place) gives what a run with no
// cache at all gives, after the project changed under the cache.
TEST_F(ScopeGate, CachedAnswersEqualFreshOnes) {
  use_real_tool();
  repo.write_config("[checkers.tsc]\n\n[checkers.type-coverage]\n");
  repo.write("tsconfig.json", kTsconfig);
  repo.write("src/a.ts", "export function f(x: any) { return x; }\nexport const n: number = 1;\n");
  repo.write("src/b.ts", "import { n } from './a';\nexport const m: number = n + 1;\n");
  repo.commit_all();
  repo.stage({"src/a.ts", "src/b.ts"});
  (void)repo.run(staged());  // fills the caches

  // The change turns b's import into a type error through a's new type.
  repo.write("src/a.ts", "export function f(x: any) { return x; }\nexport const n: string = 'one';\n");
  repo.write("src/b.ts", "import { n } from './a';\nexport const m: number = n;\nexport const k = JSON.parse('1');\n");
  repo.stage({"src/a.ts", "src/b.ts"});
  auto warm = repo.run(staged());
  ASSERT_FALSE(cache_files(repo.home(), "type-coverage-").empty());
  fs::remove_all(repo.home() / ".cache");
  auto fresh = repo.run(staged());
  EXPECT_EQ(warm.exitCode, 1) << warm.err;
  EXPECT_TRUE(has(checker_sections(warm.err), "tsc-TS2322 src/b.ts:2")) << warm.err;
  EXPECT_TRUE(has(checker_sections(warm.err), "type-coverage-uncovered src/b.ts:3")) << warm.err;
  EXPECT_EQ(checker_sections(warm.err), checker_sections(fresh.err));
}

// A change is compiled and measured in a program of its own files, what they import and
// every file that declares global names, which gives the changed files the answers the
// whole project gives: names from a declaration file, a script and a global
// augmentation resolve, a file the project excludes is not checked, and the program's
// configuration is gone after the run.
TEST_F(ScopeGate, AChangeProgramAnswersAsTheWholeProject) {
  use_real_tool();
  repo.write_config("[checkers.tsc]\n\n[checkers.type-coverage]\n");
  repo.write("tsconfig.json",
             "{\n  // comments are allowed\n  \"compilerOptions\": {\"strict\": true, \"types\": [], "
             "\"incremental\": true},\n  \"include\": [\"src\", \"types\"],\n  \"exclude\": "
             "[\"src/excluded.ts\"],\n}\n");
  repo.write("types/env.d.ts", "declare const VERSION: string;\n");
  repo.write("src/legacy.ts", "function legacyCount(): number { return 1; }\n");
  repo.write("src/window.ts", "export {};\ndeclare global {\n  interface Window { appName: string }\n}\n");
  repo.write("src/dep.ts", "export function parse(text: string): any { return JSON.parse(text); }\n");
  repo.write("src/unrelated.ts", "export const wrong: number = 'wrong';\n");
  repo.write("src/excluded.ts", "export const ok = 1;\n");
  repo.write("src/use.ts", "import { parse } from './dep';\nexport const n: number = legacyCount();\n");
  repo.commit_all();

  repo.write("src/use.ts",
             "import { parse } from './dep';\n"
             "export const n: number = legacyCount();\n"
             "export const v: string = VERSION + window.appName;\n"
             "export const bad: number = VERSION;\n"
             "export const loose = parse('1');\n");
  repo.write("src/excluded.ts", "export const wrong: number = 'excluded';\n");
  repo.stage({"src/use.ts", "src/excluded.ts"});
  auto changed = repo.run(staged());
  auto warm = repo.run(staged());
  auto whole = repo.run(staged(), {"HOME"});  // no cache directory: the whole project
  EXPECT_EQ(changed.exitCode, 1) << changed.err;
  const std::string found = checker_sections(changed.err);
  EXPECT_TRUE(has(found, "tsc-TS2322 src/use.ts:4")) << changed.err;
  EXPECT_TRUE(has(found, "type-coverage-uncovered src/use.ts:5")) << changed.err;
  EXPECT_FALSE(has(found, "TS2304")) << changed.err;  // every global name was found
  EXPECT_FALSE(has(found, "excluded.ts")) << changed.err;
  EXPECT_EQ(found, checker_sections(warm.err));
  EXPECT_EQ(found, checker_sections(whole.err));
  // The whole project's error elsewhere is counted there, not in the change's run.
  EXPECT_TRUE(has(whole.err, "checker finding(s) in files this change does not touch")) << whole.err;
  EXPECT_FALSE(has(changed.err, "checker finding(s) in files this change does not touch")) << changed.err;
  EXPECT_FALSE(cache_files(repo.home(), "tsc-change-").empty());
  for (const auto& entry : fs::directory_iterator(repo.path(".")))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kestrane-change-")) << entry.path();
}

TEST_F(ScopeGate, ACheckerOverTheBudgetIsLeftToTheRangeRun) {
  // Its --showConfig answer is not JSON: the commit's program cannot be derived, and the
  // project is checked whole, once a run.
  fake_tool("#!/bin/sh\n[ \"$1\" = --showConfig ] && exit 0\necho run >> ran.txt\n");
  repo.write("tsconfig.json", kTsconfig);
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write_config("checkerBudgetSeconds = 2.5\n\n[checkers.tsc]\n");
  repo.commit_all();
  repo.write(".kestrane/cache/checker-health.json",
             "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 0, \"lastDurationSeconds\": 14.24}}}");
  repo.write("src/a.ts", "export const a = 2;\n");
  repo.stage({"src/a.ts"});

  auto commit = repo.run(staged());
  EXPECT_EQ(commit.exitCode, 0) << commit.err;
  EXPECT_TRUE(has(commit.err,
                  "⚠ KESTRANE: deferred to CI: tsc (14.2 s) — over the 2.5 s commit budget; `kestrane --diff <base>` "
                  "runs every checker\n"))
      << commit.err;
  EXPECT_FALSE(util::entry_exists(repo.path("ran.txt")));

  repo.commit_all();
  auto range = repo.run({"--diff", "HEAD~1", "--config", kCfg});
  EXPECT_EQ(range.exitCode, 0) << range.err;
  EXPECT_FALSE(has(range.err, "deferred")) << range.err;
  EXPECT_EQ(read_file(repo.path("ran.txt")), "run\n");
  // The range run measured it again: the next commit runs it.
  EXPECT_LT(health().lastDurationSeconds.value_or(99), 2.5);
  repo.write("src/a.ts", "export const a = 3;\n");
  repo.stage({"src/a.ts"});
  EXPECT_EQ(repo.run(staged()).exitCode, 0);
  EXPECT_EQ(read_file(repo.path("ran.txt")), "run\nrun\n");

  // With no record (a first commit), a run that takes longer than the budget says what
  // the next commits leave out; the next one does.
  repo.write_config("checkerBudgetSeconds = 0\n\n[checkers.tsc]\n");
  repo.stage({".kestrane/config.toml"});
  fs::remove(repo.path(".kestrane/cache/checker-health.json"));
  auto slow = repo.run(staged());
  EXPECT_TRUE(
      has(slow.err, "⚠ KESTRANE: took longer than the 0 s commit budget, so later commits defer them to CI: tsc ("))
      << slow.err;
  EXPECT_TRUE(has(repo.run(staged()).err, "⚠ KESTRANE: deferred to CI: tsc ("));
  EXPECT_EQ(read_file(repo.path("ran.txt")), "run\nrun\nrun\n");
}

// A commit stops a tool at three times the budget (at least 2 s), says so, and leaves the
// checker to CI from then on; it is not a failing tool.
TEST_F(ScopeGate, ACommitStopsASlowToolAtTheBudgetsScale) {
  fake_tool("#!/bin/sh\n[ \"$1\" = --showConfig ] && exit 0\necho run >> ran.txt\nsleep 60\n");
  // Two projects hold the change: the second is not started after the first was stopped.
  repo.write("tsconfig.json",
             "{\"files\": [], \"references\": [{\"path\": \"./one.json\"}, {\"path\": \"./two.json\"}]}\n");
  repo.write("one.json", kTsconfig);
  repo.write("two.json", kTsconfig);
  repo.write("src/a.ts", "export const a = 1;\n");
  repo.write_config("checkerBudgetSeconds = 0.5\n\n[checkers.tsc]\n");
  repo.commit_all();
  repo.write("src/a.ts", "export const a = 2;\n");
  repo.stage({"src/a.ts"});

  auto commit = repo.run(staged());
  EXPECT_EQ(commit.exitCode, 0) << commit.err;
  EXPECT_TRUE(has(commit.err,
                  "⚠ KESTRANE: tsc: stopped at 2 s (at least 2 s for the 0.5 s commit budget) — not checked in this "
                  "commit\n"))
      << commit.err;
  EXPECT_FALSE(has(commit.err, "timed out")) << commit.err;
  EXPECT_EQ(read_file(repo.path("ran.txt")), "run\n");
  EXPECT_TRUE(has(commit.err, "so later commits defer them to CI: tsc (")) << commit.err;
  EXPECT_EQ(health().consecutiveFailures, 0u);
  EXPECT_GE(health().lastDurationSeconds.value_or(0), 2.0);
  EXPECT_TRUE(has(repo.run(staged()).err, "⚠ KESTRANE: deferred to CI: tsc (")) << commit.err;
}

// Clones of a changed file found from the index of the rest are those a scan of the whole
// project finds (a run with no cache directory scans the roots).
TEST_F(ScopeGate, ClonesFromTheIndexEqualAWholeScan) {
  CheckerGate::repo.write_config("[checkers.jscpd]\nminTokens = 30\n");
  ASSERT_TRUE(fs::exists(kToolModules / ".bin" / "jscpd"));
  fs::create_directory_symlink(kToolModules, repo.path("node_modules"));
  std::string block;
  for (int i = 0; i < 12; ++i)
    block += "  total += values[" + std::to_string(i) + "] * " + std::to_string(i + 3) + ";\n";
  repo.write("src/kept/original.ts",
             "export function sum(values: number[]) {\n  let total = 0;\n" + block + "  return total;\n}\n");
  // More copies: the detector pairs a fragment with the first file that held it, so the
  // few files a change is compared with must reach it in the order a whole scan has.
  repo.write("src/copies/second.ts",
             "export function again(values: number[]) {\n  let total = 0;\n" + block + "  return total;\n}\n");
  repo.write("src/zz/third.ts",
             "export function more(values: number[]) {\n  let total = 0;\n" + block + "  return total;\n}\n");
  repo.write("src/other.ts", "export const other = [1, 2, 3].map((x) => x * 2);\n");
  for (int i = 0; i < 9; ++i)
    repo.write("src/filler" + std::to_string(i) + ".ts",
               "export const f" + std::to_string(i) + " = " + std::to_string(i) + ";\n");
  repo.commit_all();
  repo.write("src/[id].ts",
             "export function copy(values: number[]) {\n  let total = 0;\n" + block + "  return total;\n}\n");
  repo.stage({"src/[id].ts"});

  auto indexed = repo.run(staged());
  EXPECT_EQ(indexed.exitCode, 1) << indexed.err;
  EXPECT_TRUE(has(checker_sections(indexed.err), "jscpd-clone src/[id].ts:1")) << indexed.err;
  EXPECT_TRUE(has(checker_sections(indexed.err), "duplicates src/")) << indexed.err;
  EXPECT_FALSE(cache_files(repo.home(), "jscpd-index-").empty());
  auto warm = repo.run(staged());
  auto whole = repo.run(staged(), {"HOME"});  // no cache directory
  EXPECT_EQ(checker_sections(indexed.err), checker_sections(warm.err));
  EXPECT_EQ(checker_sections(indexed.err), checker_sections(whole.err));

  // A plain name is compared with the few files the index names.
  repo.git({"rm", "-q", "--cached", "src/[id].ts"});
  fs::rename(repo.path("src/[id].ts"), repo.path("src/copy.ts"));
  repo.stage({"src/copy.ts"});
  auto few = repo.run(staged());
  auto all = repo.run(staged(), {"HOME"});
  EXPECT_TRUE(has(checker_sections(few.err), "jscpd-clone src/copy.ts:1")) << few.err;
  EXPECT_EQ(checker_sections(few.err), checker_sections(all.err));
}

}  // namespace
}  // namespace kestrane::test
