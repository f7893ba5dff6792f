// Placeholder until the checker runner lands.
#include "core/checkers/runner.hpp"

namespace kestrane::checkers {
std::vector<Violation> runCheckers(const Config&, CandidateMode, const std::vector<std::string>&,
                                   std::vector<std::string>&) {
  return {};
}
}  // namespace kestrane::checkers
