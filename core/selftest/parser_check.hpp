#pragma once
// The parser self-check: each checker's output parser, run on a tool output recorded
// from the pinned tool, must still produce the recorded expected result. Catches a
// parser change, or a change of the recorded format, without running any tool.
#include <string>
#include <vector>

#include "core/config.hpp"

namespace kestrane::selftest {

struct CheckLine {
  std::string text;  // "OK parser <name>" or "FAIL parser <name>: ..."
  bool failed = false;
};

// One line per parser, in the fixed order tsc, knip, jscpd, depcruise, type-coverage,
// reading `<fixturesDir>/<input>` and `<fixturesDir>/<name>.expected.json`.
std::vector<CheckLine> check_parsers(const std::string& fixturesDir);

// The directory of the recorded outputs: in the built-in fixtures directory the
// configuration resolved (the repository's own, or the installed one).
std::string parser_fixtures_dir(const Config& config);

}  // namespace kestrane::selftest
