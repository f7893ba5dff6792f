#include "core/checkers/runner.hpp"

#include "core/checkers/health.hpp"
#include "core/checkers/phase.hpp"

namespace kestrane::checkers {

std::vector<Violation> runCheckers(const Config& config, CandidateMode mode, const std::vector<std::string>& files,
                                   std::vector<std::string>& notes) {
  PhaseResult phase = run_phase(registry(), config, mode, files, notes);
  // Only commit runs count towards health; file-mode and full scans leave it alone.
  if (mode == CandidateMode::Staged) {
    for (auto& message : update_health(config.root, config.configDir, phase.statuses))
      notes.push_back(std::move(message));
  }
  return std::move(phase.violations);
}

}  // namespace kestrane::checkers
