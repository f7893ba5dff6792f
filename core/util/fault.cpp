/*
 * Prints an internal-error message on standard error and exits with status 101.
 */
#include "core/util/fault.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrane::util {

void internal_fault(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "kestrane: internal error: %s\n", message.c_str());
  std::exit(101);
}

}  // namespace kestrane::util
