/*
 * Collects everything the sections read, once per run. The candidates are all candidate paths
 * minus those left to tests, along with the texts that could be read. A single history read over
 * the window feeds both churn maps. The 30-day map reuses that history when the window covers it;
 * otherwise it costs a second git read.
 */
#include "core/audit/inputs.hpp"

#include "core/gate/candidates.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/time.hpp"

namespace kestrane::audit {

AuditInputs gather_inputs(const Config& config, std::uint32_t window) {
  AuditInputs inputs;
  inputs.window = window;
  inputs.candidates =
      list_candidates(CandidateRequest{.mode = CandidateMode::All, .filePath = {}, .range = {}}, config);
  std::erase_if(inputs.candidates, [](const std::string& path) { return left_to_tests(path); });
  for (const auto& path : inputs.candidates)
    if (auto text = util::read_text_file(util::join(config.root, path)))
      inputs.contents.emplace(path, std::move(*text));
  // On failure history stays empty, so churnWindow below is empty too and the problem text
  // explains why.
  if (auto history = read_history(config.root, window)) inputs.history = std::move(*history);
  else inputs.historyProblem = history.error();
  inputs.churnWindow = churn_of(inputs.history);
  // The 30-day churn is part of a window of at least 30 days: no second log is needed.
  constexpr std::uint32_t kRecentDays = 30;
  // The cutoff is now minus 30 × 86400 seconds. A shorter window cannot hold 30 days, so churn()
  // runs its own read, and that read yields an empty map on failure.
  if (window >= kRecentDays)
    inputs.churn30 = churn_of(inputs.history, util::now_ms() / 1000 - std::int64_t{kRecentDays} * 86400);
  else inputs.churn30 = churn(config.root, kRecentDays);
  return inputs;
}

}  // namespace kestrane::audit
