// The checker phase with fake registry rows: selection, worker pool, crash guards,
// infra-failure classification, merge order, and when health is touched.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/checkers/phase.hpp"
#include "core/checkers/runner.hpp"
#include "core/checkers/shared.hpp"
#include "core/util/fs.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers {
namespace {

using RunFn = std::function<CheckerOutput()>;

// Returns an entry whose detect ignores config and options and always reports the given
// availability, which by default is available with no reason. Its run ignores config, options and
// context and only calls `run`, so each test scripts a checker as one plain function.
CheckerEntry fake(std::string name, RunFn run, Availability availability = {true, std::nullopt}) {
  CheckerEntry entry;
  entry.name = std::move(name);
  entry.detect = [availability](const Config&, const util::Json&) { return availability; };
  entry.run = [run = std::move(run)](const Config&, const util::Json&, const CheckerContext&) { return run(); };
  return entry;
}

// The engine set here is meant to be replaced: the pool test expects every merged violation's
// engine to be "checker:" plus the checker's name, not this value.
Violation violation(std::string rule) {
  Violation v;
  v.ruleId = std::move(rule);
  v.engine = "whatever-the-checker-said";
  return v;
}

// Each listed name is enabled with an empty JSON object as its options. A name with no matching
// entry (like "unknown" below) adds no status and no note, and an entry that is not listed here
// never runs.
Config config_with(const std::vector<std::string>& enabled, std::uint32_t concurrency = 3) {
  Config config;
  config.checkerConcurrency = concurrency;
  for (const auto& name : enabled) config.checkers[name] = std::make_shared<const util::Json>(util::Json::object());
  return config;
}

// Reduces statuses to their names so a test can compare their order in one assertion.
std::vector<std::string> names(const std::vector<CheckerStatus>& statuses) {
  std::vector<std::string> out;
  for (const auto& s : statuses) out.push_back(s.name);
  return out;
}

// The registry order is the merge order of every run, so adding or reordering a registry row means
// updating this list too.
TEST(CheckerRunner, RegistryListsAllSevenInOrder) {
  std::vector<std::string> listed;
  for (const auto& entry : registry()) listed.push_back(entry.name);
  EXPECT_EQ(listed,
            (std::vector<std::string>{"tsc", "knip", "jscpd", "depcruise", "portsift", "type-coverage", "diff-shape"}));
}

// Five runnable checkers, three slots: exactly three worker threads (none of them the
// caller), and the merge follows registry order whatever order they finish in.
TEST(CheckerRunner, PoolUsesExactlyNThreadsAndMergesInRegistryOrder) {
  // All shared state below is read and written only under this mutex. `threads` collects distinct
  // worker ids, and `running`/`most_running` track how many runs overlap.
  std::mutex lock;
  std::condition_variable arrived;
  std::set<std::thread::id> threads;
  int running = 0, most_running = 0;
  // Each run function takes `index` by value because it outlives the loop that builds it, while
  // the counters are taken by reference.
  auto body = [&](int index) {
    return [&, index] {
      {
        std::unique_lock guard(lock);
        threads.insert(std::this_thread::get_id());
        // The count goes up before taking the maximum, so three overlapping runs leave
        // `most_running` at 3. If a fourth ran at once, the check below would fail.
        most_running = std::max(most_running, ++running);
        arrived.notify_all();
        // Hold the first runs until three workers are in, so each of them took a checker.
        arrived.wait_for(guard, std::chrono::seconds(10), [&] { return threads.size() >= 3; });
      }
      // Later registry rows finish first.
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * (5 - index)));
      {
        // The decrement comes after the sleep, so a run counts as running for its whole staggered
        // length. With the sleep, c0 takes 50 ms and c4 takes 10 ms.
        std::lock_guard guard(lock);
        --running;
      }
      // Each checker gives one violation "v<i>" and one error "e<i>". The errors carry no failure
      // marker, so they become notes but leave infraFailed false.
      return CheckerOutput{{violation("v" + std::to_string(index))}, {"e" + std::to_string(index)}};
    };
  };
  std::vector<CheckerEntry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back(fake("c" + std::to_string(i), body(i)));
  Config config = config_with({"c0", "c1", "c2", "c3", "c4"}, 3);

  std::vector<std::string> notes;
  PhaseResult result = run_phase(entries, config, CandidateMode::Staged, {"src/a.ts"}, notes);

  // The wait above lets the first three runs go only once three distinct threads have arrived.
  // Exactly three ids here therefore means the pool had three workers, and the next check shows
  // the caller ran none of them.
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_LE(most_running, 3);
  // Finish order is roughly c4 first and c0 last, yet violations, notes ("name: error") and
  // statuses all come out in entry order c0..c4.
  ASSERT_EQ(result.violations.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(result.violations[i].ruleId, "v" + std::to_string(i));
    EXPECT_EQ(result.violations[i].engine, "checker:c" + std::to_string(i));
    EXPECT_EQ(notes[i], "c" + std::to_string(i) + ": e" + std::to_string(i));
  }
  EXPECT_EQ(names(result.statuses), (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
  for (const auto& status : result.statuses) {
    EXPECT_TRUE(status.durationSeconds.has_value());
    EXPECT_FALSE(status.infraFailed);
  }
}

// Both 0 and 1 count as a single slot: no worker thread is started, and every run happens on the
// thread that calls run_phase.
TEST(CheckerRunner, OneSlotOrZeroRunsEverythingOnTheCallingThread) {
  for (std::uint32_t concurrency : {0u, 1u}) {
    std::vector<std::thread::id> seen;
    auto record = [&] {
      seen.push_back(std::this_thread::get_id());
      return CheckerOutput{};
    };
    std::vector<CheckerEntry> entries{fake("a", record), fake("b", record)};
    std::vector<std::string> notes;
    run_phase(entries, config_with({"a", "b"}, concurrency), CandidateMode::Staged, {}, notes);
    EXPECT_EQ(seen, (std::vector<std::thread::id>(2, std::this_thread::get_id()))) << concurrency;
  }
}

// The mode reaches the checker as a lowercase word. All is spelled "full" and gets no file list,
// even though the same files are passed in all three calls.
TEST(CheckerRunner, ContextCarriesModeNameAndFiles) {
  std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> seen;
  CheckerEntry entry;
  entry.name = "probe";
  entry.detect = [](const Config&, const util::Json&) { return Availability{true, std::nullopt}; };
  entry.run = [&](const Config&, const util::Json&, const CheckerContext& context) {
    seen.emplace_back(context.mode, context.files);
    return CheckerOutput{};
  };
  std::vector<std::string> notes;
  const std::vector<std::string> files{"src/a.ts"};
  for (auto mode : {CandidateMode::File, CandidateMode::Staged, CandidateMode::All})
    run_phase({entry}, config_with({"probe"}), mode, files, notes);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("file"), std::optional(files)));
  EXPECT_EQ(seen[1], std::make_pair(std::string("staged"), std::optional(files)));
  EXPECT_EQ(seen[2].first, "full");
  EXPECT_FALSE(seen[2].second.has_value());
}

// Unlisted checkers are invisible; skips and crashes become notes and infra-failed
// statuses; statuses stay in registry order even though skips are decided first.
TEST(CheckerRunner, SelectionSkipsAndCrashGuards) {
  // A detect that throws a std::exception is reported with what(); the non-standard throw below is
  // reported as "unknown panic".
  CheckerEntry detect_throws = fake("d-throws", [] { return CheckerOutput{}; });
  detect_throws.detect = [](const Config&, const util::Json&) -> Availability { throw std::runtime_error("boom"); };
  CheckerEntry detect_throws_int = fake("d-int", [] { return CheckerOutput{}; });
  detect_throws_int.detect = [](const Config&, const util::Json&) -> Availability { throw 7; };
  std::vector<CheckerEntry> entries{
      fake("runs-crashing", []() -> CheckerOutput { throw std::logic_error("bad index"); }),
      fake("not-configured",
           [] {
             // This violation must never show up, since "not-configured" is missing from the
             // config; the empty violations list below proves it was not run.
             return CheckerOutput{{violation("never")}, {}};
           }),
      fake("no-reason", [] { return CheckerOutput{}; }, {false, std::nullopt}),
      fake("with-reason", [] { return CheckerOutput{}; }, {false, "no foo binary"}),
      detect_throws,
      detect_throws_int,
      fake("fine", [] { return CheckerOutput{}; }),
  };
  // Two slots, and an enabled name ("unknown") with no entry, which yields nothing at all.
  Config config = config_with({"runs-crashing", "no-reason", "with-reason", "d-throws", "d-int", "fine", "unknown"}, 2);
  std::vector<std::string> notes;
  PhaseResult result = run_phase(entries, config, CandidateMode::Staged, {}, notes);

  EXPECT_TRUE(result.violations.empty());
  // Skips and detect crashes are decided before any run, so their notes come first in entry order.
  // The run crash comes last, with the usual "name: " prefix in front of an error that already
  // names the checker.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "skipped: no-reason (unavailable)",
                       "skipped: with-reason (no foo binary)",
                       "d-throws detect crashed: boom",
                       "d-int detect crashed: unknown panic",
                       "runs-crashing: runs-crashing crashed: bad index",
                   }));
  EXPECT_EQ(names(result.statuses),
            (std::vector<std::string>{"runs-crashing", "no-reason", "with-reason", "d-throws", "d-int", "fine"}));
  // Status errors per entry: a skip without a reason says "unavailable", and detect crash errors
  // leave out the name while the run crash keeps it. "fine" has no error.
  const std::vector<std::optional<std::string>> errors{"runs-crashing crashed: bad index", "skipped: unavailable",
                                                       "skipped: no foo binary",           "detect crashed: boom",
                                                       "detect crashed: unknown panic",    std::nullopt};
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const auto& status = result.statuses[i];
    EXPECT_EQ(status.error, errors[i]) << status.name;
    // infraFailed is true exactly when the status carries an error, whether from a skip, a detect
    // crash or a run crash.
    EXPECT_EQ(status.infraFailed, errors[i].has_value()) << status.name;
    // Only checkers that ran have a duration.
    EXPECT_EQ(status.durationSeconds.has_value(), i == 0 || i == 5) << status.name;
  }
}

// Every error becomes a note "x: ...", but only the first one holding a marker becomes the status
// error. In the third case, "plain warning" has none, so "tsc(a) failed: ..." wins over the later
// "x crashed". "failed" without a colon and capitalised "Failed:" do not count.
TEST(CheckerRunner, InfraFailureIsTheFirstErrorWithAMarker) {
  struct Case {
    std::vector<std::string> errors;
    std::optional<std::string> infra;
  };
  const std::string path_warning = "tsc: using PATH binary (version not pinned — results may differ from CI)";
  const std::vector<Case> cases{
      {{}, std::nullopt},
      {{path_warning}, std::nullopt},
      {{"plain warning", "tsc(a) failed: TS5058: nope", "x crashed"}, "tsc(a) failed: TS5058: nope"},
      {{"jscpd JSON parse error: bad"}, "jscpd JSON parse error: bad"},
      {{"portsift killed by signal 9 (SIGKILL)"}, "portsift killed by signal 9 (SIGKILL)"},
      {{"it crashed hard"}, "it crashed hard"},
      {{"failed without colon", "Failed: capitalised"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Capturing `c` by reference holds because the run happens inside run_phase, before this
    // iteration ends.
    std::vector<CheckerEntry> entries{fake("x", [&] { return CheckerOutput{{}, c.errors}; })};
    std::vector<std::string> notes;
    PhaseResult result = run_phase(entries, config_with({"x"}), CandidateMode::Staged, {}, notes);
    ASSERT_EQ(result.statuses.size(), 1u);
    EXPECT_EQ(result.statuses[0].error, c.infra) << testing::PrintToString(c.errors);
    EXPECT_EQ(result.statuses[0].infraFailed, c.infra.has_value());
    ASSERT_EQ(notes.size(), c.errors.size());
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i], "x: " + c.errors[i]);
  }
}

// A note appears only strictly above 30 seconds, so 30.0 gives none. Seconds are rounded to the
// nearest whole: 30.4 gives 30 and 42.7 gives 43.
TEST(CheckerRunner, BudgetNoteOnlyPastThirtySecondsRounded) {
  EXPECT_FALSE(budget_note(0.5));
  EXPECT_FALSE(budget_note(30.0));
  const std::string tail = "s (budget ~30s) — check tsc incremental cache / disable slow checkers";
  EXPECT_EQ(budget_note(30.4), "commit-tier checkers took 30" + tail);
  EXPECT_EQ(budget_note(42.7), "commit-tier checkers took 43" + tail);
  EXPECT_EQ(budget_note(125.2), "commit-tier checkers took 125" + tail);
}

// Health is written in staged runs only, even with no checker configured.
TEST(CheckerRunner, HealthFileOnlyInStagedRuns) {
  // The health file lives under configDir/cache, and no checker is enabled in this config.
  test::TempDir dir;
  Config config;
  config.root = dir.path().string();
  config.configDir = (dir.path() / ".kestrane").string();
  const auto health = dir.path() / ".kestrane/cache/checker-health.json";

  std::vector<std::string> notes;
  // File and All runs must not create the health file.
  runCheckers(config, CandidateMode::File, {}, notes);
  runCheckers(config, CandidateMode::All, {}, notes);
  EXPECT_FALSE(util::entry_exists(health));

  runCheckers(config, CandidateMode::Staged, {}, notes);
  // A staged run writes the file even with an empty checker map, along with a cache .gitignore of
  // "*". With nothing to skip, no note is added.
  EXPECT_EQ(test::read_file(health), "{\n  \"version\": 1,\n  \"checkers\": {}\n}\n");
  EXPECT_EQ(test::read_file(dir.path() / ".kestrane/cache/.gitignore"), "*\n");
  EXPECT_TRUE(notes.empty());
}

// A configured checker whose tool is missing is a skip, counted by health like any other.
TEST(CheckerRunner, UnavailableCheckerIsSkippedAndGoesOff) {
  test::TempDir dir;
  // Detection of knip in this empty directory is expected to report it unavailable, so every
  // staged run here is a skip.
  Config config = config_with({"knip"});
  config.root = dir.path().string();
  config.configDir = dir.path().string();
  std::vector<std::string> first, second;
  runCheckers(config, CandidateMode::Staged, {}, first);
  runCheckers(config, CandidateMode::Staged, {}, second);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("skipped: knip (")) << first[0];
  ASSERT_EQ(second.size(), 2u);
  // A skip counts as an infra failure for health, and the second consecutive one adds the CHECKER
  // OFF note after that run's skip note. The first run stays at one note.
  EXPECT_TRUE(second[1].starts_with("CHECKER OFF: knip infra-failed 2 consecutive commit runs")) << second[1];
}

// The line a finding points at, as the report quotes it: each file is read once however
// many findings point into it, and the answers are those of a single lookup.
TEST(SourceLines, QuotesTheLineAFindingPointsAt) {
  // A file ending in "\r" with no line feed keeps that "\r" on its last line, while "\r\n" ends
  // are stripped.
  test::TempDir dir;
  test::write_file(dir.path() / "crlf.ts", "one\r\ntwo\r\n\r\nlast\r");
  test::write_file(dir.path() / "plain.ts", "a\n\nb");
  test::write_file(dir.path() / "binary.ts", std::string("\xc3\x28\n", 3));
  // UTF-16LE with its byte-order mark: quoted as the compiler reads it.
  std::string wide("\xff\xfe", 2);
  // Each ASCII character is followed by a zero byte, which makes UTF-16LE text after the
  // byte-order mark.
  for (char c : std::string_view("one\nlet x: any;\n")) wide += std::string{c, '\0'};
  test::write_file(dir.path() / "wide.ts", wide);
  const struct {
    const char* file;
    std::uint32_t line;
    const char* text;
  } cases[] = {
      {"crlf.ts", 1, "one"}, {"crlf.ts", 3, ""},   {"crlf.ts", 4, "last\r"},  // no line feed: the \r stays
      {"crlf.ts", 5, ""},    {"crlf.ts", 0, ""},   {"plain.ts", 2, ""},      {"plain.ts", 3, "b"},
      {"plain.ts", 4, ""},   {"binary.ts", 1, ""}, {"missing.ts", 1, ""},    {"wide.ts", 2, "let x: any;"},
  };
  SourceLines lines(dir.path().string());
  for (const auto& c : cases) {
    EXPECT_EQ(lines.line(c.file, c.line), c.text) << c.file << ":" << c.line;
    EXPECT_EQ(sourceLine(dir.path().string(), c.file, c.line), c.text) << c.file << ":" << c.line;
  }
  // The file is rewritten after it was already read, and the cached copy still answers, which
  // proves the file is read only once.
  test::write_file(dir.path() / "plain.ts", "changed\n");
  EXPECT_EQ(lines.line("plain.ts", 3), "b");  // read once per run
}

}  // namespace
}  // namespace kestrane::checkers
