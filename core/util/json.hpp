#pragma once
// JSON on top of nlohmann::json (objects ordered by key). Typed readers give the
// messages users see: "missing field `lineHash`", "duplicate field `pattern`",
// "invalid type: integer `3`, expected a string".
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrane::util {

using Json = nlohmann::json;

// Whether an object may name a key twice (the last one wins) or that is an error
// ("duplicate field `<key>`"): everywhere, or only below the root object.
enum class DuplicateKeys { Allowed, Rejected, RejectedBelowRoot };

// nlohmann parses iteratively, but dumping, comparing and copying recurse, and so do our
// readers: parse_json refuses documents whose arrays and objects nest deeper than this.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Parses one JSON document (surrounding white space allowed).
std::expected<Json, std::string> parse_json(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::Allowed);

// Whether `text` opens more than kMaxJsonNesting arrays and objects at once (brackets in
// strings do not count): the reason parse_json refused it.
bool nests_too_deep(std::string_view text);

// Two-space indentation, ": " between key and value; no trailing newline.
std::string dump_pretty(const Json& value);
// No spaces at all.
std::string dump_compact(const Json& value);

// "integer `3`", "string \"x\"", "map", "sequence", "boolean `true`", "null", ...
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

// Typed member readers of an object.
std::expected<std::string, std::string> required_string(const Json& object, std::string_view key);
// Absent or null gives nullopt; another type is an error.
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key);
std::expected<std::optional<std::vector<std::string>>, std::string> optional_string_list(const Json& object,
                                                                                         std::string_view key);
std::expected<std::vector<std::string>, std::string> string_list(const Json& value);
std::expected<std::optional<std::uint32_t>, std::string> optional_u32(const Json& object, std::string_view key);

}  // namespace kestrane::util
