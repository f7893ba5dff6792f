#include "core/structural/ast_grep_output.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "core/util/text.hpp"

namespace kestrane::structural {
namespace {

constexpr std::size_t kSnippetCodePoints = 90;
constexpr std::size_t kStderrCodePoints = 500;

std::optional<std::string> string_member(const util::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// range.start.line is 0-based; anything unusable puts the match on line 1.
std::uint32_t line_of(const util::Json& match) {
  auto range = match.find("range");
  if (range == match.end() || !range->is_object()) return 1;
  auto start = range->find("start");
  if (start == range->end() || !start->is_object()) return 1;
  auto line = start->find("line");
  if (line == start->end()) return 1;
  std::uint64_t value = 0;
  if (line->is_number_unsigned()) {
    value = line->get<std::uint64_t>();
  } else if (line->is_number_integer() && line->get<std::int64_t>() >= 0) {
    value = static_cast<std::uint64_t>(line->get<std::int64_t>());
  } else {
    return 1;
  }
  if (value >= std::numeric_limits<std::uint32_t>::max()) return 1;
  return static_cast<std::uint32_t>(value) + 1;
}

Violation convert_one(const util::Json& match, std::vector<std::string>& messages) {
  Violation v;
  v.engine = "ast";
  v.ruleId = string_member(match, "ruleId").value_or("unknown");
  // A rule serves one language and ast-grep refuses two rules with one id, so the .tsx
  // twin of a built-in module rule is named "<id>@tsx"; it reports as its TypeScript self.
  if (v.ruleId.ends_with("@tsx")) v.ruleId.resize(v.ruleId.size() - 4);

  std::string note_text = string_member(match, "note").value_or("{}");
  util::Json note = util::Json::object();
  if (auto parsed = util::parse_json(note_text)) {
    note = std::move(*parsed);
  } else {
    messages.push_back("rule " + v.ruleId + ": note is not valid JSON");
  }

  if (auto severity = string_member(note, "severity")) {
    v.severity = std::move(*severity);
  } else {
    // ast-grep's own levels: error blocks like "high"; warning, info and hint do not.
    v.severity = string_member(match, "severity") == "error" ? "high" : "medium";
  }
  v.category = string_member(note, "category").value_or("convention");
  v.line = line_of(match);
  v.file = string_member(match, "file").value_or("");
  if (auto resolution = string_member(note, "resolution")) {
    v.resolution = std::move(*resolution);
  } else {
    v.resolution = string_member(match, "message").value_or("");
  }

  v.message = string_member(match, "message").value_or("");
  std::string lines = util::lossy_utf8(string_member(match, "lines").value_or(""));
  v.lineText = lines.substr(0, lines.find('\n'));
  v.snippet = std::string(util::cut_code_points(util::trim(v.lineText), kSnippetCodePoints));
  return v;
}

}  // namespace

ScanReading convert_matches(const util::Json& value) {
  ScanReading reading;
  if (!value.is_array()) {
    reading.messages.emplace_back("ast-grep output was not an array");
    return reading;
  }
  for (const auto& match : value) {
    if (!match.is_object()) continue;
    reading.violations.push_back(convert_one(match, reading.messages));
  }
  return reading;
}

ScanReading read_scan_output(std::string_view out, std::string_view err, std::string_view status) {
  ScanReading reading;
  std::string out_text = util::is_valid_utf8(out) ? std::string(out) : util::lossy_utf8(out);
  std::string_view trimmed = util::trim(out_text);
  if (trimmed.empty()) {
    // Real scans print at least "[]". Nothing at all means ast-grep refused to run,
    // most often because one rule file does not parse, which silences every rule.
    std::string why = status.empty() ? std::string() : " (" + std::string(status) + ")";
    reading.messages.push_back("ast-grep JSON parse error: ast-grep printed no output" + why +
                               " — no structural rule was checked; a rule file is probably invalid");
  } else if (auto parsed = util::parse_json(trimmed)) {
    reading = convert_matches(*parsed);
  } else {
    reading.messages.push_back("ast-grep JSON parse error: " + parsed.error());
  }

  std::string err_text = util::lossy_utf8(err);
  if (util::to_lower_ascii(err_text).find("error") != std::string::npos &&
      err_text.find("error(s) found in code") == std::string::npos) {
    reading.messages.push_back("ast-grep stderr: " + std::string(util::cut_code_points(err_text, kStderrCodePoints)));
  }
  return reading;
}

}  // namespace kestrane::structural
