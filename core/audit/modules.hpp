#pragma once
// Module names: a configured root plus the first directory below it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::audit {

// "src/api" for "src/api/x.ts", "src/(root)" for "src/x.ts"; nothing for a path under
// no root. Roots are tried in configuration order.
std::optional<std::string> module_of(std::string_view path, const std::vector<std::string>& roots);

}  // namespace kestrane::audit
