#pragma once
// Violation identities: the 16-digit line hash (baseline key) and the 40-digit
// suppression hash.
#include <optional>
#include <string>
#include <string_view>

#include "core/rules/violation.hpp"

namespace kestrane::ledger {

// sha256(engine|ruleId|file|blurred snippet|trimmed lineText), first 16 hex digits.
// `file_override` replaces the violation's file (renames).
std::string line_hash(const Violation& violation, const std::optional<std::string>& file_override = std::nullopt);

// sha1 of the trimmed line, 40 hex digits.
std::string suppression_hash(std::string_view line_text);

}  // namespace kestrane::ledger
