#pragma once
// The knip checker: the project's own knip over the whole project, every unused file,
// export, type or dependency a dead-code violation. Runs only where knip is configured.
#include <cstdint>
#include <string>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::knip {

// One entry of knip's JSON report.
struct Finding {
  std::string kind;  // "files", "exports", "types", "dependencies", ...
  std::string file;
  std::string name;
  std::uint32_t line = 1;
};

// knip's JSON reporter output, both shapes: 5.x lists unused files in a top-level
// "files" array of strings; 6.x lists them inside each issue entry as
// "files": [{"name": ...}]. Unused files come first (top-level, then per entry), then
// the issue entries in order with their kinds in the order dependencies,
// devDependencies, unlisted, exports, types, duplicates. Anything else is ignored.
std::vector<Finding> parse_report(const util::Json& report);

// The dead-code violation of a finding; the source line is read below `root` except
// for unused files.
Violation to_violation(SourceLines& lines, const Finding& finding);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::knip
