#pragma once
// The type-coverage checker: the project's own type-coverage in detail mode, every
// expression whose type is implicitly `any` a violation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::type_coverage {

// One "<file>.<ts|tsx|mts|cts>:<line>:<col>[:] <text>" line of the detail output.
struct Finding {
  std::string file;  // "\" turned into "/"; relative when it lay under a given root
  std::string text;
  std::uint32_t line = 0;
};

// The finding lines of `--detail` output (summary and other lines are skipped). The
// first of `roots` that the file lies under (root + "/" as text) is removed from it;
// with no roots every path stays as printed.
std::vector<Finding> parse_output(std::string_view output, const std::vector<std::string>& roots = {});

Violation to_violation(SourceLines& lines, const Finding& finding);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::type_coverage
