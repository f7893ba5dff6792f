#include "core/install/shell_syntax.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "core/install/shell_words.hpp"

namespace kestrane::install {
namespace {

using shell::Token;
using shell::TokenKind;

// NAME=value before a command leaves the next word in command position.
bool is_assignment(std::string_view w) {
  std::size_t eq = w.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (std::size_t k = 0; k < eq; ++k) {
    char c = w[k];
    bool name_char = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (k > 0 && c >= '0' && c <= '9');
    if (!name_char) return false;
  }
  return true;
}

// Follows the compound commands over the shell reader's tokens.
class Nesting {
 public:
  explicit Nesting(const std::vector<Token>& tokens) : tokens_(tokens) {}

  bool top_level_at_end() {
    for (i_ = 0; i_ < tokens_.size(); ++i_) {
      const Token& token = tokens_[i_];
      if (token.kind == TokenKind::Word && !word(token)) return false;
      if (token.kind == TokenKind::Operator && !operator_token(token.text)) return false;
    }
    return open_.empty() && !case_header_ && !case_pattern_ && !connector_ && !function_name_;
  }

 private:
  bool operator_token(const std::string& o) {
    if (o == "\n") {
      command_ = true;
      return true;
    }
    if (o == ";;" || o == ";&" || o == ";;&") {  // the end of a case item
      if (open_.empty() || open_.back() != 'c' || case_pattern_) return false;
      case_pattern_ = true;
      return true;
    }
    if (o == ";") {
      command_ = true;
      return !case_pattern_;
    }
    if (o == "&" || o == "&&" || o == "|" || o == "||") {
      if (case_pattern_) return o == "|";  // pattern alternatives
      command_ = true;
      connector_ = o != "&";
      return true;
    }
    if (o == "(") {
      if (case_pattern_) return true;  // the optional "(" before a pattern
      if (i_ + 1 < tokens_.size() && tokens_[i_ + 1].kind == TokenKind::Operator && tokens_[i_ + 1].text == ")") {
        ++i_;  // name() of a function definition
        command_ = true;
        return true;
      }
      open_.push_back('(');
      command_ = true;
      return true;
    }
    // ")"
    if (case_pattern_) {
      case_pattern_ = false;
      command_ = true;
      return true;
    }
    return close('(');
  }

  bool word(const Token& token) {
    const std::string& text = token.text;
    connector_ = false;
    if (case_header_) {
      if (text == "in") {
        case_header_ = false;
        case_pattern_ = true;
      }
      return true;
    }
    if (case_pattern_) {
      if (token.plain && text == "esac") {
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
    if (!token.plain) {
      command_ = is_assignment(text);
      return true;
    }
    return reserved_or_command(text);
  }

  bool reserved_or_command(const std::string& w) {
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

  bool close(char kind) {
    if (open_.empty() || open_.back() != kind) return false;
    open_.pop_back();
    command_ = false;  // only redirections, operators or a line feed may follow
    return true;
  }

  const std::vector<Token>& tokens_;
  std::size_t i_ = 0;
  std::vector<char> open_;      // 'i' if, 'l' loop, 'c' case, '{' group, '(' subshell
  bool command_ = true;         // the next word is in command position
  bool connector_ = false;      // the last token was |, && or ||
  bool case_header_ = false;    // between "case" and "in"
  bool case_pattern_ = false;   // reading a case pattern, up to its ")"
  bool function_name_ = false;  // after "function"
};

}  // namespace

bool ends_at_top_level(std::string_view script) {
  // Expansions do not matter here: none is copied.
  shell::Context context;
  const shell::Reading reading = shell::read_shell(script, context);
  return reading.complete && Nesting(reading.tokens).top_level_at_end();
}

}  // namespace kestrane::install
