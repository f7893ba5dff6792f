#pragma once
// One incident-log line into a row. Logs grow to millions of lines, so the flat lines
// the recorder writes are read by a direct scanner; anything it is unsure of (escapes,
// nesting, fractions, repeated keys, invalid JSON) goes to the JSON reader, which
// decides as before.
#include <optional>
#include <string_view>

#include "core/stats/record.hpp"
#include "core/util/json.hpp"

namespace kestrane::stats {

// The row of a parsed line: nullopt when it is not an object or a known field has the
// wrong type.
std::optional<Row> row_from_json(const util::Json& value);

// The direct scanner: the outer nullopt means "undecided, ask the JSON reader".
std::optional<std::optional<Row>> scan_flat_row(std::string_view line);

// The scanner, else the JSON reader. `line` is already trimmed.
std::optional<Row> parse_row(std::string_view line);

}  // namespace kestrane::stats
