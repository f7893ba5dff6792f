#pragma once
// The self-test: proves in a given project that every regular-expression rule still
// fires on its canary (and not on its negative canaries) and that the structural
// rules still fire on the fixtures. One line per check, each on `err`.
#include <ostream>

#include "core/config.hpp"

namespace kestrane::selftest {

// Runs every check; nothing aborts the run. True when every check passed.
bool run_self_test(const Config& config, std::ostream& err);

}  // namespace kestrane::selftest
