#pragma once
// The gate's result as one JSON document, for scripts and tools.
#include <string>
#include <string_view>

#include "core/gate/run.hpp"

namespace kestrane {

// {"baselined", "mode", "schemaVersion": 1, "status", "violations": [...], "warnings"}:
// the blocking violations in report order, then the advisory ones (engine, blocking,
// ruleId, severity, file, line, message, fix, snippet with keys masked), pretty-printed, ending in a line feed. Text
// that is not valid UTF-8 is replaced, never written raw.
std::string render_gate_json(const GateResult& result, std::string_view mode);

}  // namespace kestrane
