#pragma once
// The one timestamp format of the program: 2025-03-04T05:06:07.123Z (UTC).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::util {

// Milliseconds since the Unix epoch from the system clock; 0 for a clock before 1970.
std::int64_t now_ms();
std::string format_timestamp(std::int64_t epoch_ms);
inline std::string now_timestamp() { return format_timestamp(now_ms()); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// The lenient reader of ISO-8601 UTC times used for session start times: offsets and
// fractional seconds are ignored. Returns milliseconds since the epoch.
std::optional<std::int64_t> parse_lenient_timestamp(std::string_view text);

}  // namespace kestrane::util
