/*
 * Pairs each fuzz target with its name, which also names its corpus directory, so the test build
 * can walk them all in one fixed order.
 */
#include <array>

#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

std::span<const TargetInfo> all_targets() {
  // The returned span views this static array, so it stays valid after the call.
  static constexpr std::array<TargetInfo, 20> kTargets{{
      {"config", config},
      {"packs", packs},
      {"suppressions", suppressions},
      {"baseline", baseline},
      {"health", health},
      {"session", session},
      {"rows", rows},
      {"settings", settings},
      {"git_hook", git_hook},
      {"regex", regex},
      {"tsc", tsc},
      {"type_coverage", type_coverage},
      {"knip", knip},
      {"jscpd", jscpd},
      {"depcruise", depcruise},
      {"portsift", portsift},
      {"ast_grep", ast_grep},
      {"git_index", git_index},
      {"hook", hook},
      {"wide_text", wide_text},
  }};
  return kTargets;
}

}  // namespace kestrane::fuzz
