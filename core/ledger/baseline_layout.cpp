/*
 * A hand-written one-pass recogniser for the exact baseline layout, walking a string_view with the
 * single cursor `pos_`. document reads the top-level object through members, which handles braces,
 * colons and commas and hands each key to a callback. The callbacks dispatch to entry_map,
 * entry_value, integer, string or scalar. Any unexpected byte makes the read return nullopt rather
 * than an error, so the general reader decides. Every input it accepts must give the entries and
 * version the general reader would.
 */
#include "core/ledger/baseline_layout.hpp"

#include <cstring>
#include <set>
#include <string>

namespace kestrane::ledger {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<BaselineText> document() {
    // A byte-order mark is something the general reader skips; leave it to that.
    if (text_.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    skip_space();
    if (!take('{')) return std::nullopt;
    std::optional<BaselineEntries> entries;
    std::uint64_t version = 0;
    std::set<std::string> keys;
    if (!members([&](std::string key) {
          // A repeated top-level key makes the whole read fall back, since which copy counts is
          // for the general reader.
          if (!keys.insert(key).second) return false;
          if (key == "entries") {
            entries = entry_map();
            return entries.has_value();
          }
          // A string version is consumed by scalar and leaves `version` at 0, as the general
          // reader takes only an unsigned number.
          if (key == "version" && pos_ < text_.size() && text_[pos_] != '"') {
            auto number = integer();
            version = number.value_or(0);
            return number.has_value();
          }
          return scalar();
        }))
      return std::nullopt;
    skip_space();
    // The whole text must be consumed and "entries" must be present; trailing bytes or no map give
    // nullopt.
    if (pos_ != text_.size() || !entries) return std::nullopt;
    return BaselineText{std::move(*entries), version};
  }

 private:
  // `{` already taken: key-value pairs up to the closing brace, each value read by
  // `value(key)`, which returns false to give up.
  template <typename ValueReader>
  bool members(ValueReader&& value) {
    skip_space();
    // Takes an empty object; after a comma a key string is required, so a trailing comma before
    // `}` fails.
    if (take('}')) return true;
    while (true) {
      skip_space();
      std::optional<std::string> key = string();
      if (!key) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      if (!value(std::move(*key))) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  std::optional<BaselineEntries> entry_map() {
    if (!take('{')) return std::nullopt;
    BaselineEntries entries;
    const bool ok = members([&](std::string hash) {
      auto entry = entry_value();
      // A hash given twice fails the emplace and so the whole read.
      return entry && entries.emplace(std::move(hash), std::move(*entry)).second;
    });
    if (!ok) return std::nullopt;
    return entries;
  }

  std::optional<BaselineEntry> entry_value() {
    if (take('[')) {
      skip_space();
      auto rule_id = string();
      skip_space();
      if (!rule_id || !take(',')) return std::nullopt;
      skip_space();
      auto file = string();
      skip_space();
      if (!file || !take(']')) return std::nullopt;
      // Pair form: exactly two strings and no count, so 0 as in the general reader.
      return BaselineEntry{std::move(*rule_id), std::move(*file), 0};
    }
    if (!take('{')) return std::nullopt;
    std::optional<std::string> rule_id, file;
    std::optional<std::uint64_t> count;
    std::set<std::string> other_keys;  // rarely any
    const bool ok = members([&](std::string key) {
      if (key == "count") {
        if (count) return false;
        count = integer();
        // Same range as the general reader: "count": 0, a second "count" or a value above
        // kMaxBaselineCount fails here.
        return count && *count >= 1 && *count <= kMaxBaselineCount;
      }
      auto value = string();
      if (!value) return false;
      std::optional<std::string>* slot = key == "ruleId" ? &rule_id : key == "file" ? &file : nullptr;
      // An unknown key is accepted only with a string value and only once; a number under such a
      // key already failed at string().
      if (slot == nullptr) return other_keys.insert(std::move(key)).second;
      if (slot->has_value()) return false;  // a repeated key: the general reader decides
      *slot = std::move(value);
      return true;
    });
    if (!ok || !rule_id || !file) return std::nullopt;
    // A missing count becomes 0, matching the general reader.
    return BaselineEntry{std::move(*rule_id), std::move(*file), static_cast<std::size_t>(count.value_or(0))};
  }

  // A string or an integer without sign, fraction or leading zero.
  bool scalar() {
    if (pos_ < text_.size() && text_[pos_] == '"') return string().has_value();
    return integer().has_value();
  }

  // An integer without sign, fraction, exponent or leading zero, of at most 18 digits
  // (anything longer is the general reader's).
  std::optional<std::uint64_t> integer() {
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Refuses a 19th digit, so `value` stays below 10^18 and cannot overflow uint64.
      if (pos_ - start == 18) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(text_[pos_++] - '0');
    }
    const std::size_t digits = pos_ - start;
    if (digits == 0 || (digits > 1 && text_[start] == '0')) return std::nullopt;
    // Stop at the member's end; "1.5", "1e3" and the like go to the general reader.
    if (pos_ == text_.size() || (text_[pos_] != '\0' && std::strchr(" \t\r\n,}", text_[pos_]) != nullptr)) return value;
    return std::nullopt;
  }

  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const std::size_t start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        // Copies plain runs in bulk, stopping at a quote, a backslash or a control byte below
        // 0x20.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      out.append(text_.substr(start, pos_ - start));
      if (pos_ == text_.size()) return std::nullopt;
      const char c = text_[pos_++];
      if (c == '"') return out;
      // A raw control byte or a backslash at the very end fails.
      if (c != '\\' || pos_ == text_.size()) return std::nullopt;  // a control character
      switch (text_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;  // \u (surrogates and all) is the general reader's
      }
    }
    return std::nullopt;
  }

  void skip_space() {
    // Only JSON's four whitespace characters are skipped.
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<BaselineText> read_baseline_layout(std::string_view text) { return Reader(text).document(); }

}  // namespace kestrane::ledger
