// `kestrane audit` through the built binary, on real repositories with dated commits.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/ledger/baseline.hpp"
#include "core/util/hash.hpp"
#include "core/util/json.hpp"
#include "core/util/process.hpp"
#include "core/util/time.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Runs `kestrane audit` against TempRepo repositories whose commits carry explicit dates, and
// checks the text and JSON reports section by section. commit_at backdates author and committer
// dates by whole days, so the window-based sections see predictable ages. These are hotspots,
// co-change, knowledge concentration and burn-down. snapshot records every file outside .git and
// node_modules to show the audit writes nothing. Tests cover the history sections, missing or
// broken history, `--since-days` parsing, ratchet counting against a baseline, suppressions and
// checker health, gate effectiveness, and the module graph with the real and a fake
// dependency-cruiser binary.
const std::string kCfg = ".kestrane/config.toml";
// The checkout's own node_modules, which RealDependencyCruiser links into the repository.
const fs::path kToolModules = fs::path(kestrane::test::source_dir()) / "node_modules";

// Substring test used for partial report checks.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Commits everything with author and committer dates `days` days before now.
void commit_at(const TempRepo& repo, int days, const std::string& author = "Test") {
  // Epoch seconds minus days*86400, computed as long long through the LL literal; days = 100 moves
  // the date back 8,640,000 seconds, written in git's "@seconds +0000" form.
  const std::string when = "@" + std::to_string(util::now_ms() / 1000 - days * 86400LL) + " +0000";
  util::ProcessOptions options;
  options.cwd = repo.root().string();
  // HOME and GIT_CONFIG_NOSYSTEM keep the host's git configuration out of the commit; only the
  // author name varies per call.
  options.environment =
      util::environment_with({"HOME=" + repo.home().string(), "GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=" + author,
                              "GIT_AUTHOR_DATE=" + when, "GIT_COMMITTER_DATE=" + when});
  // ASSERT in a void helper returns from the helper only; the calling test goes on.
  ASSERT_TRUE(util::run_process({"git", "add", "-A"}, options).ok());
  // `--no-verify` skips any git hooks present in the repository, so only the dates and contents
  // decide what the audit sees.
  auto commit = util::run_process({"git", "commit", "-q", "--no-verify", "-m", "change"}, options);
  ASSERT_TRUE(commit.ok()) << commit.err;
}

// Every file below the root except git's own, with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Skips the whole subtree, including a node_modules that is a symlink into the checkout.
    if (it->path().filename() == ".git" || it->path().filename() == "node_modules") {
      it.disable_recursion_pending();
      continue;
    }
    // Keys are root-relative paths, and std::map ordering makes two snapshots directly comparable.
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = read_file(it->path());
  }
  return files;
}

// Traces the history sections with fixed dates against the default 90-day window.
TEST(AuditCommand, HistorySections) {
  TempRepo repo;
  repo.write_config("");
  repo.write("src/api/big.ts", "export const a = 1;\nexport const b = 2;\n");
  // At 100 days old this first commit lies outside the window, so it does not count toward churn
  // or knowledge.
  commit_at(repo, 100, "Old");
  for (int i = 0; i < 5; ++i) {
    repo.write("src/api/big.ts", "export const a = () => " + std::to_string(i) +
                                     ";\nexport function b() {}\n\n"
                                     "export const c = 3;\nexport const d = 4;\n");
    repo.write("src/ui/view.tsx", "export const View = () => " + std::to_string(i) + ";\n");
    // A matching test file makes view.tsx the only hotspot without the UNTESTED mark.
    if (i == 0) repo.write("src/ui/view.test.tsx", "test\n");
    if (i < 4) repo.write("src/util/u.ts", "export const u = " + std::to_string(i) + ";\n");
    // Commits land at 80, 70, 60 and 50 days by Ann, then 10 days by Bob. So src/api and src/ui
    // show Ann at 4 of 5 commits (80%), and src/util, changed only in Ann's four, shows 100%.
    commit_at(repo, i < 4 ? 80 - 10 * i : 10, i < 4 ? "Ann" : "Bob");
  }
  const auto before = snapshot(repo.root());

  auto r = repo.run({"audit", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // big.ts and view.tsx changed together in all five windowed commits (shared=5, ratio 1.00),
  // while u.ts skipped the last one.
  EXPECT_EQ(r.out,
            "KESTRANE AUDIT — repo — window 90d\n"
            "\n"
            "== Hotspots (churn x size) ==\n"
            "1. src/api/big.ts  churn=5 loc=4 score=40 accel=0.60  UNTESTED  +2 loc\n"
            "2. src/ui/view.tsx  churn=5 loc=1 score=5 accel=0.60\n"
            "3. src/util/u.ts  churn=4 loc=1 score=4 accel=0.00  UNTESTED\n"
            "\n"
            "== Module shape ==\n"
            "(nothing to report)\n"
            "\n"
            "== Co-change coupling ==\n"
            "1. src/api/big.ts ↔ src/ui/view.tsx  shared=5 ratio=1.00\n"
            "\n"
            "== Knowledge concentration ==\n"
            "src/util: Ann 100% (4 commits)\n"
            "src/api: Ann 80% (4 commits)  ⚠ concentrated\n"
            "src/ui: Ann 80% (4 commits)  ⚠ concentrated\n"
            "\n"
            "== Exemptions & checker health ==\n"
            "active suppressions: 0\n"
            "\n"
            "-- skipped --\n"
            "module graph skipped (no depcruise config)\n"
            "ratchet progress skipped (no valid baseline.json)\n"
            "gate effectiveness skipped (no stats.jsonl)\n");
  // The audit left every file unchanged.
  EXPECT_EQ(snapshot(repo.root()), before);

  // A window that ends before every commit: the git sections turn into notices.
  auto narrow = repo.run({"audit", "--config", kCfg, "--since-days", "0.5", "--json"});
  EXPECT_EQ(narrow.exitCode, 0);
  EXPECT_TRUE(
      narrow.out.starts_with("{\"schemaVersion\":2,\"header\":\"KESTRANE AUDIT — repo — window 0d\",\"sections\":"
                             "[{\"id\":\"moduleShape\",\"title\":\"Module shape\",\"rows\":[],\"lines\":[]},"))
      << narrow.out;
  EXPECT_TRUE(has(narrow.out, "\"notices\":[\"hotspots skipped (no git history)\"")) << narrow.out;
}

// Module authors agree with `git log -- <module>`, renames across modules included.
TEST(AuditCommand, KnowledgeMatchesPerModuleLog) {
  TempRepo repo;
  repo.write_config("");
  repo.write("src/api/a.ts", "export const a = 1;\n");
  repo.write("src/api/b.ts", "export const b = 1;\n");
  // Ann writes both files, Bob moves b.ts into src/ui, Cy adds to src/ui only, and Ann edits
  // src/api again. That gives src/api Ann 2 of 3 (67%) and src/ui a 1–1 split shown as Bob 50%.
  commit_at(repo, 20, "Ann");
  fs::create_directories(repo.path("src/ui"));
  fs::rename(repo.path("src/api/b.ts"), repo.path("src/ui/b.ts"));
  commit_at(repo, 15, "Bob");
  repo.write("src/ui/c.ts", "export const c = 1;\n");
  repo.write("docs/readme.md", "hello\n");
  commit_at(repo, 10, "Cy");
  repo.write("src/api/a.ts", "export const a = 2;\n");
  commit_at(repo, 5, "Ann");

  // git's own per-module log confirms the counts the audit must match.
  EXPECT_EQ(repo.git({"log", "--since=90 days ago", "--format=%an", "--", "src/api"}).out, "Ann\nBob\nAnn\n");
  EXPECT_EQ(repo.git({"log", "--since=90 days ago", "--format=%an", "--", "src/ui"}).out, "Cy\nBob\n");
  auto r = repo.run({"audit", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "== Knowledge concentration ==\n"
                  "src/api: Ann 67% (2 commits)\n"
                  "src/ui: Bob 50% (1 commits)\n\n"))
      << r.out;
}

// A repository without commits has no history; a git that fails is named, never taken
// for an empty history. A barrel (src/index.ts) is no module-shape finding.
TEST(AuditCommand, NoUsableHistory) {
  // With no commits, hotspots and co-change become "no git history" notices, while knowledge
  // prints nothing to report.
  const std::string no_history =
      "KESTRANE AUDIT — repo — window 90d\n"
      "\n"
      "== Module shape ==\n"
      "(nothing to report)\n"
      "\n"
      "== Knowledge concentration ==\n"
      "(nothing to report)\n"
      "\n"
      "== Exemptions & checker health ==\n"
      "active suppressions: 0\n"
      "\n"
      "-- skipped --\n"
      "hotspots skipped (no git history)\n"
      "module graph skipped (no depcruise config)\n"
      "co-change skipped (no git history)\n"
      "ratchet progress skipped (no valid baseline.json)\n"
      "gate effectiveness skipped (no stats.jsonl)\n";
  // When git fails, all three history sections carry git's error text instead of claiming an empty
  // history.
  auto failed = [](const std::string& why) {
    return "KESTRANE AUDIT — repo — window 90d\n"
           "\n"
           "== Module shape ==\n"
           "(nothing to report)\n"
           "\n"
           "== Exemptions & checker health ==\n"
           "active suppressions: 0\n"
           "\n"
           "-- skipped --\n"
           "hotspots skipped (git log failed: " +
           why +
           ")\n"
           "module graph skipped (no depcruise config)\n"
           "co-change skipped (git log failed: " +
           why +
           ")\n"
           "knowledge concentration skipped (git log failed: " +
           why +
           ")\n"
           "ratchet progress skipped (no valid baseline.json)\n"
           "gate effectiveness skipped (no stats.jsonl)\n";
  };
  struct Case {
    std::string name;
    bool remove_git;
    std::vector<std::string> env;
    std::string expected;
  };
  // The three cases are an empty repository, a deleted .git directory, and a PATH where git cannot
  // be found; each one still exits 0.
  for (const auto& c :
       std::vector<Case>{{"no commits", false, {}, no_history},
                         {"not a repository",
                          true,
                          {},
                          failed("fatal: not a git repository (or any of the parent directories): .git")},
                         {"git missing from PATH",
                          false,
                          {"PATH=/nonexistent"},
                          failed("git could not be started (No such file or directory)")}}) {
    TempRepo repo;
    repo.write_config("");
    // A barrel that only re-exports, which must yield no module-shape finding.
    repo.write("src/index.ts", "// entry\nexport * from \"./a\";\n");
    if (c.remove_git) fs::remove_all(repo.path(".git"));
    auto r = repo.run({"audit", "--config", kCfg}, c.env);
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

// A missing object in the window's history is a failed git log, named as such.
TEST(AuditCommand, ABrokenHistoryIsNamed) {
  TempRepo repo;
  repo.write_config("");
  repo.write("src/a.ts", "export const a = 1;\n");
  commit_at(repo, 5);
  repo.write("src/a.ts", "export const a = 2;\n");
  commit_at(repo, 1);
  // Drop the first commit's tree: `git log --name-status` cannot diff against it.
  const std::string tree = repo.git({"rev-parse", "HEAD~1^{tree}"}).out.substr(0, 40);
  fs::remove(repo.path(".git/objects/" + tree.substr(0, 2) + "/" + tree.substr(2)));
  auto r = repo.run({"audit", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out, "hotspots skipped (git log failed: ")) << r.out;
  // A missing object must not be reported as an absent history.
  EXPECT_FALSE(has(r.out, "no git history")) << r.out;
}

TEST(AuditCommand, SinceDaysValues) {
  TempRepo repo;
  repo.write_config("");
  // Zero, negative, infinite, NaN and non-numeric values each exit 2 with the same message and
  // empty stdout.
  for (const std::string value : {"0", "-3", "inf", "nan", "abc"}) {
    auto r = repo.run({"audit", "--config", kCfg, "--since-days", value});
    EXPECT_EQ(r.exitCode, 2) << value;
    EXPECT_EQ(r.err, "kestrane: --since-days must be a positive number\n") << value;
    EXPECT_EQ(r.out, "");
  }
  struct Case {
    std::string value, window;
  };
  // 1e9 is printed in full, while 1e12 is capped at 4294967295, the largest 32-bit unsigned value.
  for (const auto& c : std::vector<Case>{{"1e9", "1000000000"}, {"1e12", "4294967295"}}) {
    auto r = repo.run({"audit", "--config", kCfg, "--since-days", c.value});
    EXPECT_EQ(r.exitCode, 0) << c.value << r.err;
    EXPECT_TRUE(r.out.starts_with("KESTRANE AUDIT — repo — window " + c.window + "d\n")) << r.out;
  }
  // Without `--config`, audit refuses with exit 2.
  auto no_config = repo.run({"audit"});
  EXPECT_EQ(no_config.exitCode, 2);
  EXPECT_EQ(no_config.err, "kestrane: --config <path> required — run 'kestrane --help'\n");
}

// Builds `entries` distinct keys (first 16 hex digits of the SHA-256 of each index), all for one
// rule in a file that does not exist, rendered with a fixed timestamp.
std::string baseline_with(int entries) {
  ledger::BaselineEntries map;
  for (int i = 0; i < entries; ++i) {
    std::string hash = util::sha256_hex(std::to_string(i)).substr(0, 16);
    map.emplace(hash, ledger::BaselineEntry{.ruleId = "as-any-cast", .file = "src/gone.ts"});
  }
  return ledger::render_baseline(map, "2025-01-01T00:00:00.000Z");
}

// The baseline falls from 50 entries (40 days ago) to 20 (10 days ago): 30 resolved over 30 days
// is 1.00 per day, so the 20 left take about 20 days.
TEST(AuditCommand, RatchetBurnDown) {
  TempRepo repo;
  repo.write_config("");
  repo.write(".kestrane/baseline.json", baseline_with(50));
  commit_at(repo, 40);
  repo.write(".kestrane/baseline.json", baseline_with(20));
  commit_at(repo, 10);
  auto r = repo.run({"audit", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "\n== Ratchet progress + burn-down ==\n"
                  "baseline entries: 20\n"
                  "current violations (filtered): 0\n"
                  "net progress: 20 resolved since baseline snapshot\n"
                  "burn-down: 1.00 entries/day  ETA ~20 days\n\n"))
      << r.out;

  // Two violations now against a baseline of one entry, committed once: a regression and
  // no burn-down line.
  repo.write_config("baseline = [\"as-any\"]\n");
  repo.write(".kestrane/baseline.json", baseline_with(1));
  // Both violations sit in src/a.ts while the single baseline entry names src/gone.ts, so the
  // expected count is 0, giving +2, and that unmatched entry counts as 1 resolved.
  repo.write("src/a.ts", "const x = y as any;\nconst z = w as any;\n");
  auto regressed = repo.run({"audit", "--config", kCfg});
  EXPECT_TRUE(has(regressed.out,
                  "== Ratchet progress + burn-down ==\n"
                  "baseline entries: 1\n"
                  "current violations (filtered): 2\n"
                  "regression: +2 since baseline snapshot\n"
                  "  as-any-cast in src/a.ts: 2 now, 0 in the baseline\n"
                  "net progress: 1 resolved since baseline snapshot\n"
                  "burn-down: 1.00 entries/day  ETA ~20 days\n"))
      << regressed.out;

  // "entries" is a number rather than a map, so the ratchet section is replaced by a malformed
  // notice.
  repo.write(".kestrane/baseline.json", "{\"entries\": 3}");
  auto malformed = repo.run({"audit", "--config", kCfg});
  EXPECT_EQ(malformed.exitCode, 0);
  EXPECT_FALSE(has(malformed.out, "== Ratchet progress")) << malformed.out;
  EXPECT_TRUE(has(malformed.out, "\nratchet progress skipped (baseline malformed: ")) << malformed.out;
}

// The audit counts as the gate does: on a project whose gate is clean (identical lines
// baselined, one of them since edited) there is no regression, and a pasted copy is one.
TEST(AuditCommand, RatchetCountsAsTheGateCounts) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  const std::string g = "const g = globalThis as any;\n";
  // Three identical lines plus one more make a.ts hold 4 violations and b.ts 1; baselining yields
  // 3 entries covering those 5.
  repo.write("src/a.ts", g + g + g + "const h = other as any;\n");
  repo.write("src/b.ts", "const b = x as any;\n");
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
  commit_at(repo, 3);
  repo.write("src/a.ts", g + g + g + "const h = edited as any;\n");
  // With the same 5 violations now, no regression line appears.
  auto clean = repo.run({"audit", "--config", kCfg});
  EXPECT_TRUE(has(clean.out,
                  "== Ratchet progress + burn-down ==\n"
                  "baseline entries: 3\n"
                  "current violations (filtered): 5\n\n"))
      << clean.out;

  // A fourth copy raises a.ts from the baselined 4 to 5, so the total goes from 5 to 6 with a
  // regression of 1.
  repo.write("src/a.ts", g + g + g + g + "const h = edited as any;\n");
  auto pasted = repo.run({"audit", "--config", kCfg, "--json"});
  auto doc = util::parse_json(pasted.out);
  ASSERT_TRUE(doc) << pasted.out;
  EXPECT_EQ((*doc)["schemaVersion"], 2);
  const util::Json* ratchet = nullptr;
  // The ratchet section is found by id, not by position.
  for (const auto& section : (*doc)["sections"])
    if (section["id"] == "ratchet") ratchet = &section;
  ASSERT_NE(ratchet, nullptr) << pasted.out;
  ASSERT_EQ((*ratchet)["rows"].size(), 1u);
  const auto& row = (*ratchet)["rows"][0];
  EXPECT_EQ(row["baselineEntries"], 3);
  EXPECT_EQ(row["baselineViolations"], 5);
  EXPECT_EQ(row["currentViolations"], 6);
  EXPECT_EQ(row["regression"], 1);
  EXPECT_EQ(row["over"], util::Json::parse(R"([{"file":"src/a.ts","ruleId":"as-any-cast","found":5,"expected":4}])"));
}

// Tests in __tests__/*.spec.ts count; the hotspots section's rows are records.
TEST(AuditCommand, HotspotsFindTestsWhereTheyLive) {
  TempRepo repo;
  repo.write_config("");
  // The spec file has the same content on every pass, so only core.ts and lone.ts change three
  // times; the spec is committed once.
  for (int i = 0; i < 3; ++i) {
    repo.write("src/core.ts", "export const core = " + std::to_string(i) + ";\n");
    repo.write("src/__tests__/core.spec.ts", "test('core', () => {});\n");
    repo.write("src/lone.ts", "export const lone = " + std::to_string(i) + ";\n");
    commit_at(repo, 10 - i);
  }
  auto r = repo.run({"audit", "--config", kCfg});
  EXPECT_TRUE(has(r.out, "src/lone.ts  churn=3 loc=1 score=3 accel=3.00  UNTESTED\n")) << r.out;
  EXPECT_TRUE(has(r.out, "1. src/core.ts  churn=3 loc=1 score=3 accel=3.00\n")) << r.out;
  // A test file is not itself listed as an untested hotspot.
  EXPECT_FALSE(has(r.out, "core.spec.ts  churn=1 loc=1 score=1 accel=3.00  UNTESTED")) << r.out;

  auto json = repo.run({"audit", "--config", kCfg, "--json"});
  auto doc = util::parse_json(json.out);
  ASSERT_TRUE(doc) << json.out;
  // With history present, hotspots is the first section.
  const auto& hotspots = (*doc)["sections"][0];
  EXPECT_EQ(hotspots["id"], "hotspots");
  ASSERT_GE(hotspots["rows"].size(), 2u);
  for (const auto& row : hotspots["rows"]) {
    EXPECT_TRUE(row["churn"].is_number()) << row.dump();
    EXPECT_TRUE(row["score"].is_number()) << row.dump();
    // untested is true for lone.ts only, because core.ts has its spec under __tests__.
    EXPECT_EQ(row["untested"], row["path"] == "src/lone.ts") << row.dump();
  }
}

TEST(AuditCommand, ExemptionsAndGateEffectiveness) {
  TempRepo repo;
  repo.write_config("astDisable = [\"no-console-log\"]\n");
  repo.write("src/a.ts", "const kept = 1;\nconst edited = 2;\n");
  // The first hash matches a current line of src/a.ts; the second hashes a line that now reads
  // differently.
  const std::string kept = util::sha1_hex("const kept = 1;");
  const std::string old_line = util::sha1_hex("const edited = 1;");
  // Three active entries, two as objects and one as an array; the edited-line entry and the one
  // for the missing src/deleted.ts make the 2 stale ones.
  repo.write(".kestrane/suppressions.json",
             "{\"version\": 1, \"entries\": [\n"
             "  {\"id\": \"r\", \"file\": \"src/a.ts\", \"lineHash\": \"" +
                 kept +
                 "\"},\n"
                 "  {\"id\": \"r\", \"file\": \"src/a.ts\", \"lineHash\": \"" +
                 old_line +
                 "\"},\n"
                 "  [\"r\", \"src/deleted.ts\", \"" +
                 kept + "\"]\n]}\n");
  // Of these entries, only aaa (7) and knip (2) are reported, listed in name order.
  repo.write(
      ".kestrane/cache/checker-health.json",
      "{\"version\": 1, \"checkers\": {\"tsc\": {\"consecutiveFailures\": 1}, \"knip\": {\"consecutiveFailures\": 2},"
      " \"jscpd\": {\"consecutiveFailures\": 2.0}, \"depcruise\": {\"consecutiveFailures\": \"3\"},"
      " \"aaa\": {\"consecutiveFailures\": 7}, \"neg\": {\"consecutiveFailures\": -4}, \"odd\": 5}}\n");
  // 78 blocked commits of one violation each; the rules count their violations.
  std::string log;
  // Rule r gets r+1 lines, so 1+2+…+12 = 78 incidents. The report lists the top ten by count,
  // rule-11 (12) down to rule-02 (3), and zero-padding keeps the names two digits wide.
  for (int rule = 0; rule < 12; ++rule)
    for (int n = 0; n <= rule; ++n)
      log += "{\"attempt\":\"" + std::to_string(rule * 100 + n) + "\",\"ruleId\":\"rule-" +
             std::string(rule < 10 ? "0" : "") + std::to_string(rule) + "\",\"ts\":\"2025\"}\n";
  // The leading unparsable line is skipped and the total stays 78.
  repo.write(".kestrane/stats.jsonl", "not json\n" + log);
  auto r = repo.run({"audit", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "== Exemptions & checker health ==\n"
                  "active suppressions: 3\n"
                  "stale suppressions (dry-run): 2\n"
                  "astDisable exemptions: no-console-log — still justified?\n"
                  "CHECKER OFF: aaa (7 consecutive infra failures)\n"
                  "CHECKER OFF: knip (2 consecutive infra failures)\n"
                  "\n"
                  "== Gate effectiveness ==\n"
                  "78 incident(s) stopped (gate effectiveness)\n"
                  "  rule-11: 12\n  rule-10: 11\n  rule-09: 10\n  rule-08: 9\n  rule-07: 8\n"
                  "  rule-06: 7\n  rule-05: 6\n  rule-04: 5\n  rule-03: 4\n  rule-02: 3\n"
                  "\n"))
      << r.out;

  // An entry without file or lineHash makes the whole file malformed, and the active count
  // disappears.
  repo.write(".kestrane/suppressions.json", "{\"entries\": [{\"id\": \"r\"}]}\n");
  // Lines that parse but are not objects leave the section in place with nothing to report.
  repo.write(".kestrane/stats.jsonl", "[1, 2]\n\"text\"\n");
  auto odd = repo.run({"audit", "--config", kCfg});
  EXPECT_TRUE(has(odd.out, "== Exemptions & checker health ==\nsuppressions.json malformed: ")) << odd.out;
  EXPECT_FALSE(has(odd.out, "active suppressions")) << odd.out;
  EXPECT_TRUE(has(odd.out, "== Gate effectiveness ==\n(nothing to report)\n")) << odd.out;

  // With only blank or unparsable lines, the section is dropped as if stats.jsonl were absent;
  // removing the health file removes every CHECKER OFF line.
  repo.write(".kestrane/stats.jsonl", "\nnot json\n{\"ruleId\": \n");
  fs::remove(repo.path(".kestrane/cache/checker-health.json"));
  auto none = repo.run({"audit", "--config", kCfg});
  EXPECT_FALSE(has(none.out, "== Gate effectiveness")) << none.out;
  EXPECT_TRUE(none.out.ends_with("\ngate effectiveness skipped (no stats.jsonl)\n")) << none.out;
  EXPECT_FALSE(has(none.out, "CHECKER OFF")) << none.out;
}

// Imports run a→b, a→c and b→c, so b has one importer and one import, which is the single-consumer
// shape; c has two importers.
class AuditModuleGraph : public testing::Test {
 protected:
  void SetUp() override {
    repo.write_config("[checkers.depcruise]\n");
    repo.write(".kestrane/depcruise.cjs", "module.exports = { forbidden: [] };\n");
    repo.write("src/a.ts", "import { b } from \"./b\";\nimport { c } from \"./c\";\nexport const a = b + c;\n");
    repo.write("src/b.ts", "import { c } from \"./c\";\nexport const b = c;\n");
    repo.write("src/c.ts", "export const c = 1;\n");
  }
  std::string module_shape() {
    auto r = repo.run({"audit", "--config", kCfg});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  TempRepo repo;
};

TEST_F(AuditModuleGraph, RealDependencyCruiser) {
  // Needs the pinned binary in the checkout, which is linked in as the repository's node_modules.
  ASSERT_TRUE(fs::exists(kToolModules / ".bin/depcruise")) << "run scripts/setup: no pinned depcruise";
  fs::create_directory_symlink(kToolModules, repo.path("node_modules"));
  auto out = module_shape();
  EXPECT_TRUE(has(out, "== Module shape ==\nsingle-consumer: src/b.ts (in=1 out=1)\n\n")) << out;
  EXPECT_FALSE(has(out, "module graph skipped")) << out;
}

TEST_F(AuditModuleGraph, MissingOrUselessAnalyser) {
  // With no node_modules there is no local binary; then a fake prints JSON without modules, and
  // then non-JSON, each giving its own skip reason.
  EXPECT_TRUE(has(module_shape(), "\nmodule graph skipped (no local depcruise binary)\n"));
  repo.write("node_modules/.bin/depcruise", "#!/bin/sh\necho '{\"summary\": {}}'\n");
  fs::permissions(repo.path("node_modules/.bin/depcruise"), fs::perms::owner_all);
  EXPECT_TRUE(has(module_shape(), "\nmodule graph skipped (no depcruise output)\n"));
  repo.write("node_modules/.bin/depcruise", "#!/bin/sh\necho 'not json'\n");
  EXPECT_TRUE(has(module_shape(), "\nmodule graph skipped (depcruise JSON parse error: "));
}

}  // namespace
}  // namespace kestrane::test
