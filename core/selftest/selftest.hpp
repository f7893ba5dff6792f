#pragma once
// The self-test: proves in a given project that every regular-expression rule still
// fires on its canary (and not on its negative canaries) and that the structural
// rules still fire on the fixtures. One line per check.
#include <string>
#include <vector>

#include "core/config.hpp"

namespace kestrane::selftest {

struct SelfTestReport {
  std::vector<std::string> lines;  // one per check, in order ("OK …", "WARN …", "FAIL …")
  int failures = 0;
  bool passed() const { return failures == 0; }
  // The lines, each ended by a line feed.
  std::string text() const;
};

// Runs every check; nothing aborts the run.
SelfTestReport run_self_test(const Config& config);

}  // namespace kestrane::selftest
