#pragma once
#include <string>

namespace kestrane::util {

// For defects that cannot happen on a correct build: prints "kestrane: internal error: "
// + message on standard error and ends the process with status 101.
[[noreturn]] void internal_fault(const std::string& message);

}  // namespace kestrane::util
