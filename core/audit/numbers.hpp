#pragma once
// Number formats of the audit lines. Every rounding takes halves away from zero.
#include <string>

namespace kestrane::audit {

// Two decimals: 1.005 as the double nearest to it, 3 -> "3.00".
std::string fixed2(double value);
// Nearest whole number: 2.5 -> "3", -2.5 -> "-3".
std::string rounded(double value);

}  // namespace kestrane::audit
