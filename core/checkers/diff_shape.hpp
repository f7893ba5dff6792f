#pragma once
// The diff-shape checker (in-process): one violation when a commit's staged files span
// more areas (root + first directory below it) than `maxDirs` allows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::diff_shape {

// "<root>/<first component>" of the first configured root the file lies under,
// "<root>/(root)" for the root itself; nullopt under no root.
std::optional<std::string> area_of(const std::string& file, const std::vector<std::string>& roots);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::diff_shape
