#pragma once
// Reading what `ast-grep scan --json` printed. Kept apart from the process handling
// so that every shape of output can be tested without running the program.
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/violation.hpp"
#include "core/util/json.hpp"

namespace kestrane::structural {

struct ScanReading {
  std::vector<Violation> violations;
  std::vector<std::string> messages;
};

// Converts the parsed JSON value: one violation per match object, in order.
ScanReading convert_matches(const util::Json& value);

// Reads the captured streams of a finished scan: stdout must hold one JSON array;
// stderr is reported when it mentions an error other than ast-grep's usual
// "error(s) found in code" summary. `status` ("exit status 8", "killed by signal 9
// (SIGKILL)") only explains an empty stdout.
ScanReading read_scan_output(std::string_view out, std::string_view err, std::string_view status);

}  // namespace kestrane::structural
