// The checker phase without the tools: what the gate itself adds around seven
// checkers (detection, the worker pool, merging, notes, the health file), and how
// three slow tools overlap on three workers.
#include <chrono>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/checkers/health.hpp"
#include "core/checkers/phase.hpp"
#include "core/util/temp_dir.hpp"

namespace kestrane::checkers {
namespace {

const char* const kNames[] = {"tsc", "knip", "jscpd", "depcruise", "portsift", "type-coverage", "diff-shape"};

Violation finding(const std::string& checker, int n) {
  Violation v;
  v.ruleId = checker + "-finding";
  v.severity = "high";
  v.category = "quality";
  v.file = "src/module" + std::to_string(n) + ".ts";
  v.line = static_cast<std::uint32_t>(n + 1);
  v.snippet = "a finding the tool reported";
  return v;
}

// A row whose tool "runs" for `delay` and reports three findings.
CheckerEntry instant_row(const std::string& name, std::chrono::milliseconds delay = {}) {
  return CheckerEntry{name,
                      [](const Config&, const util::Json&) {
                        return Availability{true, std::nullopt};
                      },
                      [name, delay](const Config&, const util::Json&, const CheckerContext&) {
                        if (delay.count() > 0) std::this_thread::sleep_for(delay);
                        CheckerOutput out;
                        for (int n = 0; n < 3; ++n) out.violations.push_back(finding(name, n));
                        return out;
                      }};
}

Config config_for(const std::vector<CheckerEntry>& rows, std::uint32_t concurrency, const std::string& dir) {
  Config config;
  config.root = dir;
  config.configDir = dir + "/.kestrane";
  config.checkerConcurrency = concurrency;
  for (const auto& row : rows) config.checkers[row.name] = std::make_shared<const util::Json>(util::Json::object());
  return config;
}

const std::vector<std::string> kStaged{"src/a.ts", "src/b.tsx", "src/c.ts"};

// Everything the gate does around seven configured checkers whose tools take no
// time: the whole figure is the phase's own overhead, health file included.
void BM_PhaseOverheadSevenCheckers(benchmark::State& state) {
  auto dir = util::ScopedTempDir::create("kestrane-bench-");
  if (!dir) {
    state.SkipWithError(dir.error().c_str());
    return;
  }
  std::vector<CheckerEntry> rows;
  for (const char* name : kNames) rows.push_back(instant_row(name));
  Config config = config_for(rows, static_cast<std::uint32_t>(state.range(0)), dir->path().string());
  std::filesystem::create_directories(config.configDir);
  for (auto _ : state) {
    std::vector<std::string> notes;
    PhaseResult phase = run_phase(rows, config, CandidateMode::Staged, kStaged, notes);
    if (state.range(1) == 1) {
      auto health_notes = update_health(config.root, config.configDir, phase.statuses, "2026-12-13T12:00:00.000Z");
      benchmark::DoNotOptimize(health_notes.data());
    } else if (state.range(1) == 2) {
      // Includes the `date` process that stamps every health update.
      auto health_notes = update_health(config.root, config.configDir, phase.statuses);
      benchmark::DoNotOptimize(health_notes.data());
    }
    benchmark::DoNotOptimize(phase.violations.data());
  }
}
// Arguments: workers; 0 without the health file, 1 with checker-health.json read and
// rewritten as on commit runs, 2 with that and the `date` process of the timestamp.
BENCHMARK(BM_PhaseOverheadSevenCheckers)
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({7, 0})
    ->Args({3, 1})
    ->Args({3, 2})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Three tools of 100, 200 and 300 ms: on three workers the phase lasts about as long
// as the slowest (300 ms), on one worker about the sum (600 ms).
void BM_PhaseThreeSlowTools(benchmark::State& state) {
  auto dir = util::ScopedTempDir::create("kestrane-bench-");
  if (!dir) {
    state.SkipWithError(dir.error().c_str());
    return;
  }
  using std::chrono::milliseconds;
  std::vector<CheckerEntry> rows{instant_row("tsc", milliseconds(300)), instant_row("knip", milliseconds(200)),
                                 instant_row("jscpd", milliseconds(100))};
  Config config = config_for(rows, static_cast<std::uint32_t>(state.range(0)), dir->path().string());
  for (auto _ : state) {
    std::vector<std::string> notes;
    PhaseResult phase = run_phase(rows, config, CandidateMode::Staged, kStaged, notes);
    benchmark::DoNotOptimize(phase.violations.data());
  }
}
BENCHMARK(BM_PhaseThreeSlowTools)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace kestrane::checkers
