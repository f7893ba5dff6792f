#pragma once
// The tsc checker: the TypeScript compiler in check-only mode over each configured
// project, every type error a violation. Incremental build information lives in the
// checker cache directory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::tsc {

// One "<file>(<line>,<col>): error TS<n>: <message>" diagnostic with its indented
// continuation lines folded into the message.
struct Diagnostic {
  std::string file;  // "\" turned into "/"
  std::string code;  // "TS2322"
  std::string message;
  std::uint32_t line = 0;
};

// Project-level "error TS<n>: <text>" lines.
struct GlobalError {
  std::string code;
  std::string text;
};

std::vector<Diagnostic> parse_diagnostics(std::string_view output);
std::vector<GlobalError> parse_global_errors(std::string_view output);

// The `tsconfig` setting: a string, an array (non-strings skipped) or the default.
std::vector<std::string> project_list(const util::Json& table);
// The build-info file stem of a project: runs of anything but [A-Za-z0-9_.-] become "_".
std::string build_info_key(std::string_view project);

// A diagnostic located in a JSON file (tsconfig itself) means the project was not
// type-checked as configured.
bool is_config_diagnostic(const Diagnostic& diagnostic);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::tsc
