/*
 * Turns one incident-log line into a Row in one of two ways: a scanner that reads flat objects
 * whose values are strings, integers, null or booleans, and a fallback that parses JSON and hands
 * the value to row_from_json. scan_flat_row walks the keys with Scanner, maps each to a Field
 * through field_of, and stores text through text_slot. Its outer nullopt hands the line to the
 * JSON reader; its inner nullopt refuses the line outright. parse_row tries the scanner first, so
 * the scanner's decisions must match what row_from_json would decide for the same line.
 */
#include "core/stats/row_reader.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace kestrane::stats {
namespace {

// The fields from Attempt on are newer: a value of another type leaves them empty
// instead of making the line unreadable, so that lines stay readable across versions.
enum class Field {
  Ts,
  RuleId,
  Project,
  Model,
  Severity,
  Engine,
  Category,
  File,
  Line,
  Attempt,
  Author,
  Kind,
  LineHash,
  TextHash,
  ProjectPath,
  Other
};

// Relies on the enum's order: Ts through Line are strict, so a value of the wrong type refuses the
// row, while Attempt through ProjectPath are soft and Other is neither.
bool is_soft(Field field) { return field >= Field::Attempt && field != Field::Other; }

Field field_of(std::string_view key) {
  // A linear search over the 15 names; any other key maps to Other, whose value is only checked
  // for shape and then dropped.
  static constexpr std::array<std::pair<std::string_view, Field>, 15> kFields{{
      {"ts", Field::Ts},
      {"ruleId", Field::RuleId},
      {"project", Field::Project},
      {"model", Field::Model},
      {"severity", Field::Severity},
      {"engine", Field::Engine},
      {"category", Field::Category},
      {"file", Field::File},
      {"line", Field::Line},
      {"attempt", Field::Attempt},
      {"author", Field::Author},
      {"kind", Field::Kind},
      {"lineHash", Field::LineHash},
      {"textHash", Field::TextHash},
      {"projectPath", Field::ProjectPath},
  }};
  for (const auto& [name, field] : kFields)
    if (name == key) return field;
  return Field::Other;
}

// Line and Other fall to the default and get no slot, which lets the caller treat a string "line"
// as a type error and ignore a string under an unknown key.
std::optional<std::string>* text_slot(Row& row, Field field) {
  switch (field) {
    case Field::Ts: return &row.ts;
    case Field::RuleId: return &row.ruleId;
    case Field::Project: return &row.project;
    case Field::Model: return &row.model;
    case Field::Severity: return &row.severity;
    case Field::Engine: return &row.engine;
    case Field::Category: return &row.category;
    case Field::File: return &row.file;
    case Field::Attempt: return &row.attempt;
    case Field::Author: return &row.author;
    case Field::Kind: return &row.kind;
    case Field::LineHash: return &row.lineHash;
    case Field::TextHash: return &row.textHash;
    case Field::ProjectPath: return &row.projectPath;
    default: return nullptr;
  }
}

// Only the four JSON whitespace characters; a form feed, for example, makes the scanner give up on
// the line.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  bool take(char c) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }
  char peek() {
    skip_space();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  // A string without escapes or control characters; nullopt otherwise.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) return std::nullopt;
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') return text_.substr(start, pos_++ - start);
      if (c == '\\' || c < 0x20) return std::nullopt;
      ++pos_;
    }
    return std::nullopt;
  }
  // -?(0|[1-9][0-9]*) with nothing of a fraction or exponent after it.
  std::optional<std::string_view> plain_integer() {
    skip_space();
    std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    std::size_t digits = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    // Rejects a bare "-" and leading zeros: "007" gives nullopt while "0" and "-12" pass;
    // text_[digits] is in range here because at least one digit was read.
    if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) return std::nullopt;
    // "1.5" or "2e3" is left undecided rather than read as 1 or 2.
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }
  bool word(std::string_view w) {
    skip_space();
    // A prefix match: "nullx" passes here, but the following ',' or '}' check then fails and the
    // line goes to the JSON reader.
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Row> row_from_json(const util::Json& value) {
  if (!value.is_object()) return std::nullopt;
  Row row;
  bool ok = true;
  // An absent or null field stays empty; any other non-string type clears ok, so the whole row is
  // refused.
  auto text_field = [&](const char* key, std::optional<std::string>& field) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return;
    if (!it->is_string()) ok = false;
    else field = it->get<std::string>();
  };
  text_field("ts", row.ts);
  text_field("ruleId", row.ruleId);
  text_field("project", row.project);
  text_field("model", row.model);
  text_field("severity", row.severity);
  text_field("engine", row.engine);
  text_field("category", row.category);
  text_field("file", row.file);
  // The newer fields keep only string values; a number or object there is ignored and the row
  // stays readable.
  for (auto [key, field] : {std::pair{"attempt", &row.attempt}, std::pair{"author", &row.author},
                            std::pair{"kind", &row.kind}, std::pair{"lineHash", &row.lineHash},
                            std::pair{"textHash", &row.textHash}, std::pair{"projectPath", &row.projectPath}})
    if (auto it = value.find(key); it != value.end() && it->is_string()) *field = it->get<std::string>();
  if (auto it = value.find("line"); it != value.end() && !it->is_null()) {
    // Accepts 0 up to 4294967295 from either integer kind; 4294967296, a negative or a fraction
    // refuses the row.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFULL)
      row.line = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 0xFFFFFFFFLL)
      row.line = static_cast<std::uint32_t>(it->get<std::int64_t>());
    else ok = false;
  }
  if (!ok) return std::nullopt;
  return row;
}

std::optional<std::optional<Row>> scan_flat_row(std::string_view line) {
  Scanner in(line);
  if (!in.take('{')) return std::nullopt;
  Row row;
  bool ok = true;
  // Field values run from 0 to 14, so every known field has its own bit.
  unsigned seen = 0;  // one bit per known field: a repeated one is left to the JSON reader
  // "{}" is a valid row with every field empty.
  if (in.peek() == '}') {
    in.take('}');
    if (!in.at_end()) return std::nullopt;
    return std::optional<Row>(row);
  }
  do {
    auto key = in.plain_string();
    if (!key || !in.take(':')) return std::nullopt;
    Field field = field_of(*key);
    if (field != Field::Other) {
      unsigned bit = 1u << static_cast<unsigned>(field);
      // A repeated known key is undecided, so the JSON reader settles which value counts.
      if (seen & bit) return std::nullopt;
      seen |= bit;
    }
    char next = in.peek();
    if (next == '"') {
      auto text = in.plain_string();
      if (!text) return std::nullopt;
      if (auto* slot = text_slot(row, field)) slot->emplace(*text);
      else if (field == Field::Line) ok = false;
    } else if (next == '-' || (next >= '0' && next <= '9')) {
      auto number = in.plain_integer();
      if (!number) return std::nullopt;
      if (field == Field::Line) {
        if (number->front() == '-') return std::nullopt;  // "-0" is a line 0 to the JSON reader
        std::uint32_t value = 0;
        // For "4294967296", from_chars reports out of range and the row is refused, the same bound
        // that row_from_json applies.
        auto [end, ec] = std::from_chars(number->data(), number->data() + number->size(), value);
        if (ec == std::errc() && end == number->data() + number->size()) row.line = value;
        else if (ec == std::errc::result_out_of_range) ok = false;
        else return std::nullopt;
      } else if (field != Field::Other && !is_soft(field)) {
        // A number under a strict text field such as "ts" refuses the row; under a soft or unknown
        // key it is ignored.
        ok = false;
      }
    } else if (in.word("null")) {
      // Absent, as far as a row is concerned.
    } else if (in.word("true") || in.word("false")) {
      if (field != Field::Other && !is_soft(field)) ok = false;
    } else {
      return std::nullopt;  // nested values and anything else
    }
  } while (in.take(','));
  if (!in.take('}') || !in.at_end()) return std::nullopt;
  // The line is well formed but a strict field has the wrong type; the JSON reader would refuse it
  // too, so it is not asked.
  if (!ok) return std::optional<Row>(std::nullopt);
  return std::optional<Row>(std::move(row));
}

std::optional<Row> parse_row(std::string_view line) {
  // A decided answer, including a refusal, is returned without parsing the line again.
  if (auto decided = scan_flat_row(line)) return std::move(*decided);
  auto value = util::parse_json(line);
  if (!value) return std::nullopt;
  return row_from_json(*value);
}

}  // namespace kestrane::stats
