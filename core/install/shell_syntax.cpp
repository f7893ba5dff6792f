#include "core/install/shell_syntax.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrane::install {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_operator(char c) { return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>'; }

std::size_t skip_nested(std::string_view s, std::size_t i);

// Each skip_* gets the index of an opening character and returns the index just past
// its closing one, or kNone when the text ends first.
std::size_t skip_single(std::string_view s, std::size_t i) {
  auto end = s.find('\'', i + 1);
  return end == kNone ? kNone : end + 1;
}

std::size_t skip_backtick(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '`') return i + 1;
  }
  return kNone;
}

std::size_t skip_double(std::string_view s, std::size_t i) {
  for (++i; i < s.size();) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      i += 2;
    } else if (c == '`') {
      i = skip_backtick(s, i);
    } else if (c == '$' && i + 1 < s.size() && (s[i + 1] == '(' || s[i + 1] == '{')) {
      i = skip_nested(s, i + 1);
    } else {
      ++i;
    }
    if (i == kNone) return kNone;
  }
  return kNone;
}

// $( ... ), $(( ... )) and ${ ... }: s[i] is the "(" or "{".
std::size_t skip_nested(std::string_view s, std::size_t i) {
  const char open = s[i];
  const char close = open == '(' ? ')' : '}';
  int depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '\'') i = skip_single(s, i);
    else if (c == '"') i = skip_double(s, i);
    else if (c == '`') i = skip_backtick(s, i);
    else {
      if (c == open) ++depth;
      if (c == close && --depth == 0) return i + 1;
      ++i;
    }
    if (i == kNone) return kNone;
  }
  return kNone;
}

struct HereDoc {
  std::string delimiter;
  bool strip_tabs;  // <<- ignores leading tabs on the closing line
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool top_level_at_end() {
    while (i_ < s_.size()) {
      if (!step()) return false;
    }
    return open_.empty() && !case_header_ && !case_pattern_ && !connector_ && !function_name_ && heredocs_.empty() &&
           !s_.ends_with("\\\n");
  }

 private:
  bool step() {
    const char c = s_[i_];
    if (is_blank(c)) {
      ++i_;
      return true;
    }
    if (c == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
      i_ += 2;
      return true;
    }
    if (c == '\n') return newline();
    if (c == '#') {
      i_ = s_.find('\n', i_);
      if (i_ == kNone) i_ = s_.size();
      return true;
    }
    if (is_operator(c)) return operator_token();
    return word();
  }

  // A line feed ends a command; here-document bodies follow it.
  bool newline() {
    ++i_;
    command_ = true;
    for (const auto& doc : heredocs_) {
      for (;;) {
        if (i_ >= s_.size()) return false;
        std::size_t end = s_.find('\n', i_);
        if (end == kNone) end = s_.size();
        std::string_view line = s_.substr(i_, end - i_);
        if (doc.strip_tabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
        i_ = std::min(end + 1, s_.size());
        if (line == doc.delimiter) break;
      }
    }
    heredocs_.clear();
    return true;
  }

  bool operator_token() {
    const char c = s_[i_];
    const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    if (c == ';') {
      if (next == ';' || next == '&') {  // ;; ;& ;;& end a case item
        i_ += 2;
        if (i_ < s_.size() && s_[i_] == '&') ++i_;
        if (open_.empty() || open_.back() != 'c' || case_pattern_) return false;
        case_pattern_ = true;
        return true;
      }
      ++i_;
      command_ = true;
      return !case_pattern_;
    }
    if (c == '&' || c == '|') {
      const bool doubled = next == c;
      i_ += doubled ? 2 : 1;
      if (case_pattern_) return c == '|' && !doubled;  // pattern alternatives
      command_ = true;
      connector_ = doubled || c == '|';
      return true;
    }
    if (c == '<' || c == '>') return redirection();
    if (c == '(') {
      ++i_;
      if (case_pattern_) return true;  // the optional "(" before a pattern
      std::size_t after = i_;
      while (after < s_.size() && is_blank(s_[after])) ++after;
      if (after < s_.size() && s_[after] == ')') {  // name() of a function definition
        i_ = after + 1;
        command_ = true;
        return true;
      }
      open_.push_back('(');
      command_ = true;
      return true;
    }
    // ')'
    ++i_;
    if (case_pattern_) {
      case_pattern_ = false;
      command_ = true;
      return true;
    }
    return close('(');
  }

  bool redirection() {
    if (s_.substr(i_).starts_with("<<") && !s_.substr(i_).starts_with("<<<")) {
      i_ += 2;
      bool strip_tabs = i_ < s_.size() && s_[i_] == '-';
      if (strip_tabs) ++i_;
      while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
      std::size_t start = i_;
      if (!scan_word()) return false;
      std::string delimiter;
      for (char d : s_.substr(start, i_ - start))
        if (d != '\'' && d != '"' && d != '\\') delimiter += d;
      if (delimiter.empty()) return false;
      heredocs_.push_back({std::move(delimiter), strip_tabs});
      return true;
    }
    while (i_ < s_.size() && (s_[i_] == '<' || s_[i_] == '>' || s_[i_] == '&' || s_[i_] == '|')) ++i_;
    redirect_target_ = true;
    return true;
  }

  // Moves past one word; false when a quote or substitution is never closed.
  bool scan_word() {
    plain_ = true;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (is_blank(c) || c == '\n' || is_operator(c)) break;
      if (c == '\\') {
        i_ = std::min(i_ + 2, s_.size());
      } else if (c == '\'') {
        i_ = skip_single(s_, i_);
      } else if (c == '"') {
        i_ = skip_double(s_, i_);
      } else if (c == '`') {
        i_ = skip_backtick(s_, i_);
      } else if (c == '$' && i_ + 1 < s_.size() && (s_[i_ + 1] == '(' || s_[i_ + 1] == '{')) {
        i_ = skip_nested(s_, i_ + 1);
      } else {
        ++i_;
        continue;
      }
      plain_ = false;
      if (i_ == kNone) return false;
    }
    return true;
  }

  bool word() {
    const std::size_t start = i_;
    if (!scan_word()) return false;
    const std::string_view text = s_.substr(start, i_ - start);
    connector_ = false;
    if (redirect_target_) {
      redirect_target_ = false;
      return true;
    }
    if (case_header_) {
      if (text == "in") {
        case_header_ = false;
        case_pattern_ = true;
      }
      return true;
    }
    if (case_pattern_) {
      if (plain_ && text == "esac") {
        case_pattern_ = false;
        return close('c');
      }
      return true;
    }
    if (function_name_) {
      function_name_ = false;
      command_ = true;
      return true;
    }
    if (!command_) return true;
    if (!plain_) {
      command_ = is_assignment(text);
      return true;
    }
    return reserved_or_command(text);
  }

  bool reserved_or_command(std::string_view w) {
    if (w == "if" || w == "while" || w == "until") {
      open_.push_back(w == "if" ? 'i' : 'l');
      return true;  // a condition command follows
    }
    if (w == "for" || w == "select") {
      open_.push_back('l');
      command_ = false;
      return true;
    }
    if (w == "case") {
      open_.push_back('c');
      case_header_ = true;
      command_ = false;
      return true;
    }
    if (w == "{") {
      open_.push_back('{');
      return true;
    }
    if (w == "then" || w == "elif" || w == "else") return !open_.empty() && open_.back() == 'i';
    if (w == "do") return !open_.empty() && open_.back() == 'l';
    if (w == "fi") return close('i');
    if (w == "done") return close('l');
    if (w == "esac") return close('c');
    if (w == "}") return close('{');
    if (w == "!" || w == "time") return true;
    if (w == "function") {
      function_name_ = true;
      command_ = false;
      return true;
    }
    command_ = is_assignment(w);
    return true;
  }

  // NAME=value before a command leaves the next word in command position.
  static bool is_assignment(std::string_view w) {
    std::size_t eq = w.find('=');
    if (eq == 0 || eq == kNone) return false;
    for (std::size_t k = 0; k < eq; ++k) {
      char c = w[k];
      bool name_char = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (k > 0 && c >= '0' && c <= '9');
      if (!name_char) return false;
    }
    return true;
  }

  bool close(char kind) {
    if (open_.empty() || open_.back() != kind) return false;
    open_.pop_back();
    command_ = false;  // only redirections, operators or a line feed may follow
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<char> open_;  // 'i' if, 'l' loop, 'c' case, '{' group, '(' subshell
  std::vector<HereDoc> heredocs_;
  bool command_ = true;           // the next word is in command position
  bool connector_ = false;        // the last token was |, && or ||
  bool case_header_ = false;      // between "case" and "in"
  bool case_pattern_ = false;     // reading a case pattern, up to its ")"
  bool function_name_ = false;    // after "function"
  bool redirect_target_ = false;  // the next word is a redirection's target
  bool plain_ = true;             // the last word had no quotes, escapes or expansions
};

}  // namespace

bool ends_at_top_level(std::string_view script) { return Reader(script).top_level_at_end(); }

}  // namespace kestrane::install
