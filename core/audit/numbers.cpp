#include "core/audit/numbers.hpp"

#include <cmath>
#include <cstdio>

namespace kestrane::audit {
namespace {

std::string print(const char* format, double value) {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, value);
  std::string out = buf;
  if (out.starts_with("-") && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);  // no "-0.00"
  return out;
}

}  // namespace

std::string fixed2(double value) {
  if (!std::isfinite(value)) return print("%f", value);
  // Round once, in the decimal sense, then print: the printed digits of r / 100 are exact
  // to two places, so printf's own half-to-even never gets a say.
  return print("%.2f", std::round(value * 100.0) / 100.0);
}

std::string rounded(double value) { return print("%.0f", std::isfinite(value) ? std::round(value) : value); }

}  // namespace kestrane::audit
