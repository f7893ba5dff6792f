#pragma once
// "Gate effectiveness": how many commits the gate stopped, by rule, from the project log.
#include "core/audit/report.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

// The notice is "gate effectiveness skipped (no stats.jsonl)" when the project log holds
// no JSON value at all.
SectionOrNotice gate_effectiveness_section(const Config& config);

}  // namespace kestrane::audit
