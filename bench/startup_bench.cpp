// What every gate run pays before its first useful work: the configuration with every
// built-in pack and UX sub-module resolved and compiled, and reading a large baseline.
// Process CPU time (all threads; a child such as git is not counted).
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "core/config.hpp"
#include "core/git/cached_trees.hpp"
#include "core/git/index_file.hpp"
#include "core/git/staged_listing.hpp"
#include "core/ledger/baseline.hpp"
#include "core/rules/resolve.hpp"
#include "core/util/process.hpp"
#include "core/util/temp_dir.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAllPacks = R"(roots = ["src"]
baseline = ["no-stubs", "ts-suppress", "as-any", "raw-hex", "kv-ban", "live-secrets", "eval-ban", "pii-logs", "weak-hash", "sql-safety"]
stack = ["cloudflare"]

[ux]
a11y = true
cls = true
feedback = true
taste = true
advisory = true
)";

// A repository holding the all-packs configuration.
struct Project {
  util::ScopedTempDir dir = *util::ScopedTempDir::create("kestrane-bench-");
  fs::path config = dir.path() / ".kestrane" / "config.toml";
  Project() {
    fs::create_directories(config.parent_path());
    std::ofstream(config) << kAllPacks;
    util::run_process({"git", "init", "-q", dir.path().string()});
  }
};

// Everything load_config does, the `git rev-parse` for the repository root included
// (its process's own CPU is not counted, starting it is).
void BM_LoadConfigAllPacks(benchmark::State& state) {
  Project project;
  for (auto _ : state) {
    auto config = load_config(project.config.string());
    if (!config) state.SkipWithError(config.error().c_str());
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_LoadConfigAllPacks)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Rule resolution alone: the three pack documents read, every rule checked and compiled.
void BM_ResolveAllPacks(benchmark::State& state) {
  rules::RuleSelection selection;
  selection.baseline = {"no-stubs",     "ts-suppress", "as-any",   "raw-hex",   "kv-ban",
                        "live-secrets", "eval-ban",    "pii-logs", "weak-hash", "sql-safety"};
  selection.stack = {"cloudflare"};
  for (const char* name : {"a11y", "cls", "feedback", "taste", "advisory"}) {
    rules::UxSetting on;
    on.kind = rules::UxSetting::Kind::Bool;
    on.flag = true;
    selection.ux[name] = on;
  }
  for (auto _ : state) {
    auto resolved = rules::resolve_rules(selection, "/nonexistent/.kestrane", "/nonexistent");
    if (!resolved) state.SkipWithError(resolved.error().c_str());
    benchmark::DoNotOptimize(resolved);
  }
}
BENCHMARK(BM_ResolveAllPacks)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// A baseline of `range(0)` entries as the baseline command writes it.
void BM_ParseBaseline(benchmark::State& state) {
  ledger::BaselineEntries entries;
  for (int i = 0; i < state.range(0); ++i) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016x", static_cast<unsigned>(i) * 2654435761u);
    entries.emplace(hash,
                    ledger::BaselineEntry{"as-any-cast", "src/features/module" + std::to_string(i % 97) + "/File.tsx"});
  }
  const std::string text = ledger::render_baseline(entries, "2026-12-14T00:00:00.000Z");
  const auto reader = state.range(1) == 0 ? ledger::BaselineReader::LayoutFirst : ledger::BaselineReader::General;
  for (auto _ : state) benchmark::DoNotOptimize(ledger::parse_baseline(text, reader));
  state.SetLabel(reader == ledger::BaselineReader::LayoutFirst ? "layout reader" : "JSON reader");
}
BENCHMARK(BM_ParseBaseline)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMicrosecond);

// A staged run's listing before it reaches git: the index read, then HEAD's tree read
// from the object store and compared with it. On the repository KESTRANE_BENCH_REPO names
// (the commit benchmark's bench/out/commit, with its 10-file commit staged).
void BM_StagedListing(benchmark::State& state) {
  const char* repo = std::getenv("KESTRANE_BENCH_REPO");
  if (repo == nullptr) {
    state.SkipWithError("KESTRANE_BENCH_REPO names no repository");
    return;
  }
  for (auto _ : state) {
    auto index = git::IndexFile::read(repo);
    if (!index) state.SkipWithError("the index is not one read in-process");
    auto changes = git::read_staged_changes(repo, index ? &*index : nullptr);
    if (!changes) state.SkipWithError("the listing went to git");
    benchmark::DoNotOptimize(changes);
  }
}
BENCHMARK(BM_StagedListing)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The index alone, read and indexed as a staged run reads it, on the same repository.
void BM_IndexRead(benchmark::State& state) {
  const char* repo = std::getenv("KESTRANE_BENCH_REPO");
  if (repo == nullptr) {
    state.SkipWithError("KESTRANE_BENCH_REPO names no repository");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(git::IndexFile::read(repo));
}
BENCHMARK(BM_IndexRead)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The cache-tree check where a listing passed nothing over (git listed the changes):
// every valid record hashed from the entries, on the same repository.
void BM_CachedTreesFullCheck(benchmark::State& state) {
  const char* repo = std::getenv("KESTRANE_BENCH_REPO");
  const auto index = repo != nullptr ? git::IndexFile::read(repo) : std::nullopt;
  if (!index) {
    state.SkipWithError("KESTRANE_BENCH_REPO names no repository whose index is read in-process");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(git::cached_trees_agree(*index));
}
BENCHMARK(BM_CachedTreesFullCheck)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace kestrane
