#pragma once
// "Hotspots (churn x size)": files that change often and are large.
#include <cstdint>
#include <string_view>

#include "core/audit/inputs.hpp"
#include "core/audit/report.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

struct LineCounts {
  std::uint64_t lines = 0;      // non-blank lines
  std::uint64_t functions = 0;  // matches of \bfunction\b|=>
};

LineCounts count_lines_and_functions(std::string_view text);

// The notice is "hotspots skipped (no git history)".
SectionOrNotice hotspots_section(const Config& config, const AuditInputs& inputs);

}  // namespace kestrane::audit
