#pragma once
// The gate's result as SARIF 2.1.0, the format code-scanning services read.
#include <string>
#include <string_view>

#include "core/gate/run.hpp"

namespace kestrane {

// A repository-relative path as a relative URI reference: every byte other than an
// unreserved character or "/" percent-encoded.
std::string path_uri(std::string_view path);

// The SARIF level of a severity: "critical" and "high" are errors, "medium" a warning,
// anything else a note.
std::string_view sarif_level(std::string_view severity);

// One run of tool "kestrane" `version`: a reporting descriptor per rule that blocked
// (in order of first appearance) and a result per blocking violation in report order,
// then per advisory one (at most level "warning"),
// located by its repository-relative URI and line, with the violation's line hash as
// its partial fingerprint. Pretty-printed, ending in a line feed.
std::string render_gate_sarif(const GateResult& result, std::string_view version);

}  // namespace kestrane
