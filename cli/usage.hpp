#pragma once
#include <string_view>

namespace kestrane::cli {

// The help text, without its final newline.
extern const std::string_view kUsageText;
extern const std::string_view kVersionLine;
// The version alone, as machine-readable reports name it.
extern const std::string_view kVersion;

}  // namespace kestrane::cli
