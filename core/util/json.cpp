/*
 * Parses JSON text with a pre-pass that rejects over-deep nesting and an optional parser callback
 * that rejects repeated keys, turning library exceptions into plain messages. The remaining
 * helpers read fields out of parsed objects and report wrong types in one form, "invalid type:
 * <what was found>, expected <what was wanted>", built by describe and invalid_type.
 */
#include "core/util/json.hpp"
#include "core/util/try.hpp"

#include <set>

namespace kestrane::util {
namespace {

// Thrown from the parser callback to stop at the first repeated key; parse_json catches it and
// turns it into a message.
struct DuplicateKey {
  std::string key;
};

// Without a "] " after the prefix the text is returned unchanged.
std::string strip_exception_prefix(std::string text) {
  // nlohmann messages start with "[json.exception.parse_error.101] "; keep the rest.
  if (text.starts_with("[json.exception.")) {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

// The position (as nlohmann reports positions) of the bracket that opens one level too
// many, outside strings; nullopt when the text stays within the limit.
std::optional<std::string> nesting_problem(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    // Brackets inside strings do not count; a backslash escapes the next byte, so \" does not end
    // the string.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Only opening brackets are checked, so the message points at the first one that goes past
      // kMaxJsonNesting.
      if (++depth > kMaxJsonNesting)
        return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
               ": nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closer with nothing open is ignored, leaving malformed text for the parser to report.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text, DuplicateKeys duplicates) {
  // The depth check runs before the parser sees any of the text, so its message wins over a parse
  // error later in the text.
  if (auto problem = nesting_problem(text)) return std::unexpected(std::move(*problem));
  try {
    if (duplicates == DuplicateKeys::Allowed) return Json::parse(text.begin(), text.end());
    // One set of seen keys per open object; the root's is skipped when only nested
    // objects must be free of repeats.
    const std::size_t checked_from = duplicates == DuplicateKeys::RejectedBelowRoot ? 2 : 1;
    // Only objects push a set, so arrays add no level: in a root array, each object directly in it
    // has the first set and is not checked under RejectedBelowRoot.
    std::vector<std::set<std::string>> seen;
    Json::parser_callback_t callback = [&seen, checked_from](int, Json::parse_event_t event, Json& parsed) {
      switch (event) {
        case Json::parse_event_t::object_start: seen.emplace_back(); break;
        case Json::parse_event_t::object_end:
          if (!seen.empty()) seen.pop_back();
          break;
        case Json::parse_event_t::key:
          // At a key event `parsed` holds the key as a string; insert returning false means the
          // current object already had that key.
          if (seen.size() >= checked_from && !seen.back().insert(parsed.get<std::string>()).second)
            throw DuplicateKey{parsed.get<std::string>()};
          break;
        default: break;
      }
      return true;
    };
    return Json::parse(text.begin(), text.end(), callback);
  } catch (const DuplicateKey& dup) {
    return std::unexpected("duplicate field `" + dup.key + "`");
  } catch (const Json::exception& e) {
    return std::unexpected(strip_exception_prefix(e.what()));
  }
}

bool nests_too_deep(std::string_view text) { return nesting_problem(text).has_value(); }

// Indent 2 for pretty, -1 for one line; the replace handler writes invalid UTF-8 in strings as
// U+FFFD instead of throwing.
std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> required_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<std::vector<std::string>, std::string> string_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // One non-string item fails the whole list.
    if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<std::optional<std::vector<std::string>>, std::string> optional_string_list(const Json& object,
                                                                                         std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::vector<std::string>>();
  KESTRANE_TRY_AS(list, string_list(*it));
  return std::optional<std::vector<std::string>>(std::move(*list));
}

std::expected<std::optional<std::uint32_t>, std::string> optional_u32(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::uint32_t>();
  // An integer may be held as unsigned or signed, so both forms are checked against 0..4294967295;
  // 4294967296, -1 or 1.0 fail, e.g. with "invalid type: integer `-1`, expected u32".
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFULL)
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(it->get<std::uint64_t>()));
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 0xFFFFFFFFLL)
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(it->get<std::int64_t>()));
  return std::unexpected(invalid_type(*it, "u32"));
}

}  // namespace kestrane::util
