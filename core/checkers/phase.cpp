/*
 * Runs a list of checkers as one phase. Each checker's detect is called in list order on the
 * calling thread, the available ones run on a small pool of worker threads, and results are merged
 * back in list order. Every run is wrapped so that a throwing checker becomes an error output
 * instead of ending the process, and its wall time is measured. A mutex-guarded list of running
 * names feeds a progress line on stderr while the pool works. Afterwards errors become notes,
 * infrastructure-looking errors mark the checker's status, and a budget note is added when the
 * phase took over 30 seconds.
 */
#include "core/checkers/phase.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/checkers/depcruise.hpp"
#include "core/checkers/diff_shape.hpp"
#include "core/checkers/jscpd.hpp"
#include "core/checkers/knip.hpp"
#include "core/checkers/portsift.hpp"
#include "core/checkers/tsc.hpp"
#include "core/checkers/type_coverage.hpp"
#include "core/util/fault.hpp"
#include "core/util/progress.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers {
namespace {

using Clock = std::chrono::steady_clock;

// The fault's own text, or "unknown panic" when it carries none.
std::string fault_message(const std::exception_ptr& fault) {
  // Rethrowing is the only way to inspect an exception_ptr. A std::exception with an empty what(),
  // and any thrown value that is not a std::exception, both fall back to the default text.
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    if (e.what() != nullptr && *e.what() != '\0') return e.what();
  } catch (...) {
  }
  return "unknown panic";
}

// Which checkers are running now, for the progress line; registry order.
std::mutex running_lock;
// Shared by the workers and the progress callback. A name is appended when its run starts and
// removed when it ends.
std::vector<std::string> running_names;

// std::erase removes every equal name, so two entries with the same name would both vanish when
// either one finished.
void mark_running(const std::string& name, bool running) {
  std::lock_guard lock(running_lock);
  if (running) running_names.push_back(name);
  else std::erase(running_names, name);
}

struct RunResult {
  CheckerOutput output;
  double seconds = 0;
};

// The table lookup and the checker's run are both inside the try, so a missing table also becomes
// a crash output. The name is always unregistered, and the measured time includes failed runs.
RunResult run_guarded(const CheckerEntry& entry, const Config& config, const CheckerContext& context) {
  RunResult result;
  const auto start = Clock::now();
  mark_running(entry.name, true);
  try {
    result.output = entry.run(config, *config.checkers.at(entry.name), context);
  } catch (...) {
    // The text contains "crashed", so is_infra_error later marks the status as an infrastructure
    // failure.
    result.output = CheckerOutput{{}, {entry.name + " crashed: " + fault_message(std::current_exception())}};
  }
  mark_running(entry.name, false);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

// The mode string checkers receive in their context; Staged and Range both map to "staged".
std::string mode_name(CandidateMode mode) {
  switch (mode) {
    case CandidateMode::File: return "file";
    case CandidateMode::Staged:
    case CandidateMode::Range: return "staged";  // a branch is checked as one commit
    case CandidateMode::All: return "full";
  }
  // Reached only when mode holds a value outside the enum's named cases.
  return "full";
}

// Substrings that set tool infrastructure failures apart from ordinary errors. "failed:" and "JSON
// parse error" match the texts runJsonTool builds, and "crashed" matches run_guarded's.
const char* const kInfraMarkers[] = {"failed:", "crashed", "killed by signal", "JSON parse error"};

bool is_infra_error(const std::string& error) {
  for (const char* marker : kInfraMarkers)
    if (error.find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace

// Built once on the first call. Each checker() supplies a name together with its detect and run
// functions.
const std::vector<CheckerEntry>& registry() {
  // Registry order is the order of results and notes.
  static const std::vector<CheckerEntry> entries{
      tsc::checker(),      knip::checker(),          jscpd::checker(),      depcruise::checker(),
      portsift::checker(), type_coverage::checker(), diff_shape::checker(),
  };
  return entries;
}

std::optional<std::string> budget_note(double seconds) {
  // The negated comparison means NaN, and exactly 30.0, give no note. Example: 31.6 is printed by
  // "%.0f" as 32.
  if (!(seconds > 30.0)) return std::nullopt;
  char rounded[32];
  std::snprintf(rounded, sizeof rounded, "%.0f", seconds);
  return std::string("commit-tier checkers took ") + rounded +
         "s (budget ~30s) — check tsc incremental cache / disable slow checkers";
}

std::vector<std::string> running_checkers() {
  std::lock_guard lock(running_lock);
  return running_names;
}

PhaseResult run_phase(const std::vector<CheckerEntry>& entries, const Config& config, CandidateMode mode,
                      const std::vector<std::string>& files, std::vector<std::string>& notes) {
  // Indexed by position in entries. A checker with no config table keeps an empty slot and gets no
  // status at all.
  std::vector<std::optional<CheckerStatus>> statuses(entries.size());
  std::vector<std::size_t> runnable;  // registry indexes

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CheckerEntry& entry = entries[i];
    auto table = config.checkers.find(entry.name);
    if (table == config.checkers.end()) continue;
    Availability availability;
    try {
      // Detection runs one checker at a time on the calling thread, before any worker starts.
      availability = entry.detect(config, *table->second);
    } catch (...) {
      std::string message = fault_message(std::current_exception());
      notes.push_back(entry.name + " detect crashed: " + message);
      // A detect crash, like a skip, is recorded as infraFailed with no duration.
      statuses[i] = CheckerStatus{entry.name, std::nullopt, "detect crashed: " + message, true};
      continue;
    }
    if (!availability.available) {
      std::string reason = availability.reason.value_or("unavailable");
      notes.push_back("skipped: " + entry.name + " (" + reason + ")");
      statuses[i] = CheckerStatus{entry.name, std::nullopt, "skipped: " + reason, true};
      continue;
    }
    runnable.push_back(i);
  }

  const auto phase_start = Clock::now();
  // On a terminal, a phase that takes longer than a second says which checkers it waits for.
  std::optional<util::ProgressLine> progress;
  // No progress line when nothing will run. It is reset right after the pool, before the merge.
  if (!runnable.empty())
    progress.emplace(STDERR_FILENO,
                     [] { return "kestrane: checkers running: " + util::joined(running_checkers(), ", "); });
  CheckerContext context;
  context.mode = mode_name(mode);
  // Full scans pass no file list; the other modes pass the candidate files.
  if (mode != CandidateMode::All) context.files = files;

  std::vector<std::optional<RunResult>> slots(runnable.size());
  // Example: concurrency 0 with 5 runnable gives one worker, which is this thread; concurrency 8
  // with 3 runnable gives 3 threads. With nothing runnable the count is 0 and neither branch runs.
  const std::size_t workers =
      std::min<std::size_t>(std::max<std::uint32_t>(config.checkerConcurrency, 1), runnable.size());
  if (workers == 1) {
    for (std::size_t k = 0; k < runnable.size(); ++k) slots[k] = run_guarded(entries[runnable[k]], config, context);
  } else if (workers > 1) {
    std::atomic<std::size_t> next{0};
    std::mutex slots_lock;
    auto work = [&] {
      // The atomic counter hands out each index once, so no two workers run the same checker.
      // Writing to slots[k] keeps results in list order whatever order they finish in.
      for (std::size_t k = next.fetch_add(1); k < runnable.size(); k = next.fetch_add(1)) {
        RunResult result = run_guarded(entries[runnable[k]], config, context);
        // Only the write is under the lock; the checker itself runs outside it.
        std::lock_guard lock(slots_lock);
        slots[k] = std::move(result);
      }
    };
    // std::thread rather than std::jthread: the fuzzing build's standard library has none.
    std::vector<std::thread> threads;
    try {
      for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(work);
    } catch (...) {
      // A thread that cannot start (no memory, a process limit): this thread takes its
      // share rather than leave checkers unrun. run_guarded catches what a checker throws.
      work();
    }
    // Joins every thread that did start, including after a failed creation, once the calling
    // thread's own work() has drained the counter.
    for (auto& thread : threads) thread.join();
  }
  progress.reset();
  // Every slot must be filled once the workers are joined; an empty one is treated as an internal
  // fault.
  for (const auto& slot : slots)
    if (!slot) util::internal_fault("map_limit worker slot");

  // Covers the pool only, from after detection to after the join.
  const double phase_seconds = std::chrono::duration<double>(Clock::now() - phase_start).count();
  if (auto note = budget_note(phase_seconds)) notes.push_back(std::move(*note));

  PhaseResult result;
  for (std::size_t k = 0; k < runnable.size(); ++k) {
    const CheckerEntry& entry = entries[runnable[k]];
    RunResult& run = *slots[k];
    // The duration is recorded even for a checker that crashed.
    CheckerStatus status{entry.name, run.seconds, std::nullopt, false};
    for (const auto& error : run.output.errors) {
      notes.push_back(entry.name + ": " + error);
      // Only the first infrastructure-looking error becomes the status error, while every error
      // still becomes a note prefixed with the checker's name.
      if (!status.infraFailed && is_infra_error(error)) {
        status.infraFailed = true;
        status.error = error;
      }
    }
    statuses[runnable[k]] = std::move(status);
    for (auto& violation : run.output.violations) {
      // Overwrites whatever engine the checker set with its registry name.
      violation.engine = "checker:" + entry.name;
      result.violations.push_back(std::move(violation));
    }
  }
  // Skipped checkers and detect crashes stay at their list positions among the run results.
  for (auto& status : statuses)
    if (status) result.statuses.push_back(std::move(*status));
  return result;
}

}  // namespace kestrane::checkers
