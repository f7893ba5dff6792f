/*
 * Scans TOML text once, byte by byte, measuring nesting depth and stopping at the first character
 * that would reach the parser's unsafe paths, reported with its line and character column. `run`
 * handles comments, strings, newlines and the start of a header key itself and hands every other
 * ASCII character to `step`, a three-mode state machine. A stack of open arrays and inline tables
 * remembers the level each opened at, so that a comma can restore it.
 */
#include "core/util/toml_guard.hpp"

#include <cstdio>
#include <vector>

#include "core/util/text.hpp"

namespace kestrane::util {
namespace {

enum class Mode { Key, Header, Value };

struct Frame {
  char open;          // '{' or '['
  std::size_t level;  // nesting level of the container itself
};

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t max_depth) : text_(text), max_(max_depth) {}

  std::optional<TomlTextProblem> run() {
    // The UTF-8 byte-order mark is skipped without moving the column, so it is neither a non-ASCII
    // problem nor counted in reported columns.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    start_line();
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (mode_ == Mode::Header && header_key_pending_ && static_cast<unsigned char>(c) < 0x80) {
        // Blanks and one more '[' (the second of "[[") may come before the key; a non-ASCII byte
        // here falls through to the general non-ASCII check below.
        if (c == ' ' || c == '\t' || (c == '[' && !second_bracket_)) {
          second_bracket_ |= c == '[';
          advance();
          continue;
        }
        // The parser asserts (assumes, in a release build) that a header key starts here.
        if (!is_bare_key_char(c) && c != '"' && c != '\'' && c != ']') return no_header_key(c);
        header_key_pending_ = false;
      }
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') advance();
        continue;
      }
      // A quote inside a bare value (1.5'x) is part of that value to the parser.
      if ((c == '"' || c == '\'') && !(mode_ == Mode::Value && bare_value_)) {
        key_started_ = true;
        if (auto problem = skip_string(c)) return problem;
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80)
        return non_ascii("outside a string or comment (a key that needs one is written in quotes)");
      // Only at the top level does a newline start a new key at the last header's level; inside an
      // open array or inline table the state carries on to the next line.
      if (c == '\n') {
        advance();
        if (stack_.empty()) start_line();
        continue;
      }
      if (auto problem = step(c)) return problem;
      advance();
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t max_;
  std::size_t pos_ = 0, line_ = 1, column_ = 1;
  Mode mode_ = Mode::Key;
  std::vector<Frame> stack_;
  std::size_t table_level_ = 0;  // of the last [header]
  std::size_t base_ = 0;         // level of the table the current key lives in
  std::size_t dots_ = 0;         // dots of the current key so far
  std::size_t value_level_ = 0;  // level of a value that starts here
  bool key_started_ = false;
  bool bare_value_ = false;          // inside a number, boolean or date
  bool header_key_pending_ = false;  // right after the '[' of a header
  bool second_bracket_ = false;      // the header is "[["

  // A UTF-8 continuation byte leaves the column alone, so a two-byte "é" moves it by one.
  void advance() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column_;
    }
  }

  void start_line() { enter_key(table_level_); }

  void enter_key(std::size_t base) {
    mode_ = Mode::Key;
    bare_value_ = false;
    base_ = base;
    dots_ = 0;
    key_started_ = false;
  }

  std::optional<TomlTextProblem> too_deep() const {
    return TomlTextProblem{"nesting deeper than " + std::to_string(max_) + " levels", line_, column_};
  }

  static bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '+';
  }

  std::optional<TomlTextProblem> no_header_key(char c) const {
    char shown[16];
    if (c > 0x20 && c < 0x7f) std::snprintf(shown, sizeof shown, "'%c'", c);
    else std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return TomlTextProblem{std::string("expected a key in the table header, saw ") + shown, line_, column_};
  }

  std::optional<TomlTextProblem> non_ascii(std::string_view where) const {
    std::string shown = "non-ASCII character";
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    // The length is guessed from the lead byte, and the code point is shown only when those bytes
    // are valid UTF-8, which a stray continuation byte is not.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (const std::string_view one = text_.substr(pos_, length); length > 1 && is_valid_utf8(one)) {
      std::size_t at = 0;
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, " U+%04X", static_cast<unsigned>(next_code_point(one, at)));
      shown += buffer;
    }
    return TomlTextProblem{shown + " " + std::string(where), line_, column_};
  }

  // Strings cannot nest anything; they only have to be stepped over whole. Inside them
  // only one place reaches the parser's faulty tables: what follows a backslash in a
  // multi-line basic string (a line-ending backslash skips white space and line breaks).
  std::optional<TomlTextProblem> skip_string(char quote) {
    const std::string triple(3, quote);
    if (text_.substr(pos_, 3) == triple) {
      for (int i = 0; i < 3; ++i) advance();
      while (pos_ < text_.size()) {
        if (quote == '"' && text_[pos_] == '\\') {
          advance();
          bool line_end = false;
          // White space after the backslash, line breaks included, is skipped; when there was
          // none, the escaped character is stepped over so that an escaped quote cannot end the
          // string.
          while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) {
            line_end = true;
            advance();
          }
          if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80)
            return non_ascii("right after a backslash in a multi-line string");
          if (!line_end && pos_ < text_.size()) advance();
          continue;
        }
        if (text_.substr(pos_, 3) == triple) {
          for (int i = 0; i < 3; ++i) advance();
          // Up to two more quotes belong to the content: """a"""" ends after the fourth.
          for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] == quote; ++i) advance();
          return std::nullopt;
        }
        advance();
      }
      // An unclosed multi-line string ends at the text's end without a problem; the parser reports
      // it.
      return std::nullopt;
    }
    advance();
    // A single-line string stops at its closing quote or, unclosed, before the line break, which
    // `run` then handles; in a basic string a backslash takes the next character along.
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      const char c = text_[pos_];
      if (quote == '"' && c == '\\') {
        advance();
        if (pos_ < text_.size() && text_[pos_] != '\n') advance();
        continue;
      }
      advance();
      if (c == quote) return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<TomlTextProblem> step(char c) {
    switch (mode_) {
      case Mode::Header:
        if (c == '.' && ++dots_ + 1 > max_) return too_deep();
        if (c == ']') {
          // `[a.b.c]` has two dots and so table level 3; the second ']' of a "[[" header then
          // meets the empty stack and closes nothing.
          table_level_ = dots_ + 1;
          mode_ = Mode::Value;
        }
        return std::nullopt;
      case Mode::Key:
        // '[' opens a header only at the top level before anything of a key was seen; elsewhere in
        // key mode it just marks the key as started.
        if (c == '[' && stack_.empty() && !key_started_) {
          mode_ = Mode::Header;
          dots_ = 0;
          header_key_pending_ = true;
          second_bracket_ = false;
        } else if (c == '.') {
          // Under `[a.b]` (base 2), the dot of `c.d` gives 2 + 1 + 1 = 4, checked against max_.
          if (base_ + ++dots_ + 1 > max_) return too_deep();
        } else if (c == '=') {
          mode_ = Mode::Value;
          bare_value_ = false;
          value_level_ = base_ + dots_ + 1;
        } else if (c == '}') {
          close();
        } else if (c == ',') {
          dots_ = 0;
        } else if (c != ' ' && c != '\t' && c != '\r') {
          key_started_ = true;
        }
        return std::nullopt;
      case Mode::Value:
        // Any character but blanks, commas and brackets makes the value bare, which is what lets
        // the quote in `1.5'x` pass as part of it.
        bare_value_ = std::string_view(" \t\r,[]{}").find(c) == std::string_view::npos;
        if (c == '{' || c == '[') {
          // Example: `x = [[1]]` at the top checks 2 for the outer '[' and 3 for the inner; an
          // inline table's keys take the value level as their base.
          if (value_level_ + 1 > max_) return too_deep();
          stack_.push_back({c, value_level_});
          if (c == '{') enter_key(value_level_);
          else ++value_level_;
        } else if (c == '}' || c == ']') {
          close();
        } else if (c == ',' && !stack_.empty()) {
          if (stack_.back().open == '{') enter_key(stack_.back().level);
          else value_level_ = stack_.back().level + 1;
        }
        return std::nullopt;
    }
    return std::nullopt;
  }

  // An extra closer on an empty stack is ignored; what follows is read as coming after a value.
  void close() {
    if (!stack_.empty()) stack_.pop_back();
    mode_ = Mode::Value;
  }
};

}  // namespace

std::optional<TomlTextProblem> check_toml_text(std::string_view text, std::size_t max_depth) {
  return Scanner(text, max_depth).run();
}

}  // namespace kestrane::util
