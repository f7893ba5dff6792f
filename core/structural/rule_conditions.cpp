#include "core/structural/rule_conditions.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/regex/engine.hpp"
#include "core/rules/modules.hpp"
#include "core/util/text.hpp"

namespace kestrane::structural {
namespace {

struct Compiled {
  std::vector<std::vector<std::string_view>> words;  // a word of each group
  std::string_view pattern;
  // Compiled when first needed: most runs need few. An expression that does not compile
  // is left out and holds everywhere (the unit tests compile each one).
  std::once_flag once;
  std::optional<regex::Expression> expression;

  const regex::Expression* compiled() {
    std::call_once(once, [&] {
      if (pattern.empty()) return;
      if (auto made = regex::Expression::compile(pattern)) expression.emplace(std::move(*made));
    });
    return expression ? &*expression : nullptr;
  }
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  }
  return parts;
}

// Every module rule's condition.
std::map<std::string_view, std::unique_ptr<Compiled>>& conditions() {
  static auto compiled = [] {
    std::map<std::string_view, std::unique_ptr<Compiled>> out;
    for (const auto& module : rules::ast_modules())
      for (auto id : module.ids) {
        const rules::RuleCondition condition = rules::condition_of(id);
        auto entry = std::make_unique<Compiled>();
        for (auto group : split(condition.words, '&')) entry->words.push_back(split(group, '|'));
        entry->pattern = condition.expression;
        out.emplace(id, std::move(entry));
      }
    return out;
  }();
  return compiled;
}

// `text` in ASCII lower case, with the two letters that Unicode case folding makes
// ASCII ("ſ" folds to s, the Kelvin sign to k) written as those: the words are found in
// it whatever their case, as a case-blind expression would.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (out.find('\xC5') == std::string::npos && out.find('\xE2') == std::string::npos) return out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (c == '\xC5' && std::string_view(out).substr(i, 2) == "\xC5\xBF") {
      c = 's';
      i += 1;
    } else if (c == '\xE2' && std::string_view(out).substr(i, 3) == "\xE2\x84\xAA") {
      c = 'k';
      i += 2;
    }
    out[kept++] = c;
  }
  out.resize(kept);
  return out;
}

bool is_word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == '$' ||
         u >= 0x80;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether a slash at `at` starts a regular expression literal: it does where an operand
// is expected (after an operator, an opening bracket, a keyword such as return), not
// after a name, a number or a closing bracket, where it divides.
bool operand_expected(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end > 0 && is_space(text[end - 1])) --end;
  if (end == 0) return true;
  const char before = text[end - 1];
  if (!is_word_char(before)) return before != ')' && before != ']' && before != '}';
  std::size_t start = end;
  while (start > 0 && is_word_char(text[start - 1])) --start;
  static constexpr std::string_view kKeywords[] = {"return", "typeof", "case", "do",         "else",  "in",    "of",
                                                   "new",    "delete", "void", "instanceof", "throw", "yield", "await"};
  const std::string_view word = text.substr(start, end - start);
  for (auto keyword : kKeywords)
    if (word == keyword) return true;
  return false;
}

// The end of the regular expression literal whose opening slash is at `at` (past its
// flags), or nullopt when none closes on its line.
std::optional<std::size_t> regex_literal_end(std::string_view text, std::size_t at) {
  bool in_class = false;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') return std::nullopt;
    if (c == '\\') ++i;
    else if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    else if (c == '/' && !in_class) {
      ++i;
      while (i < text.size() && is_word_char(text[i])) ++i;
      return i;
    }
  }
  return std::nullopt;
}

struct Arguments {
  std::vector<std::size_t> commas;  // the top-level commas
  std::size_t close = 0;            // the closing parenthesis
  bool comment = false;             // whether a comment stands among them
};

// The top-level commas and the closing parenthesis of the argument list opened at `open`,
// or nullopt when the brackets do not close (or close the wrong way) before the end.
std::optional<Arguments> scan_arguments(std::string_view text, std::size_t open) {
  Arguments args;
  // What each open construct waits for: ')', ']', '}', or '`' inside a template's text.
  std::string waiting(1, ')');
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (waiting.back() == '`') {
      if (c == '\\') ++i;
      else if (c == '`') waiting.pop_back();
      else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
        waiting.push_back('}');
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
      case '\'': {
        std::size_t j = i + 1;
        for (; j < text.size() && text[j] != c; ++j) {
          if (text[j] == '\n') return std::nullopt;
          if (text[j] == '\\') ++j;
        }
        if (j >= text.size()) return std::nullopt;
        i = j;
        break;
      }
      case '`': waiting.push_back('`'); break;
      case '/':
        if (i + 1 < text.size() && text[i + 1] == '/') {
          args.comment = true;
          i = text.find('\n', i);
          if (i == std::string_view::npos) return std::nullopt;
        } else if (i + 1 < text.size() && text[i + 1] == '*') {
          args.comment = true;
          i = text.find("*/", i + 2);
          if (i == std::string_view::npos) return std::nullopt;
          ++i;
        } else if (operand_expected(text, i)) {
          if (auto end = regex_literal_end(text, i)) i = *end - 1;
        }
        break;
      case '(': waiting.push_back(')'); break;
      case '[': waiting.push_back(']'); break;
      case '{': waiting.push_back('}'); break;
      case ')':
      case ']':
      case '}':
        if (waiting.back() != c) return std::nullopt;
        waiting.pop_back();
        if (waiting.empty()) {
          args.close = i;
          return args;
        }
        break;
      case ',':
        if (waiting.size() == 1) args.commas.push_back(i);
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Whether `lower` (a folded text) holds one of test-no-assertion's assertion words,
// which its rule looks for in any letter case: expect, assert, should, snapshot, verify,
// check, fail, throws, rejects, ".to" and a letter, or "t." after a non-word.
bool holds_assertion_word(std::string_view lower) {
  static constexpr std::string_view kWords[] = {"expect", "assert", "should", "snapshot", "verify",
                                                "check",  "fail",   "throws", "rejects"};
  for (auto word : kWords)
    if (lower.find(word) != std::string_view::npos) return true;
  for (std::size_t at = lower.find(".to"); at != std::string_view::npos; at = lower.find(".to", at + 1))
    if (at + 3 < lower.size() && lower[at + 3] >= 'a' && lower[at + 3] <= 'z') return true;
  for (std::size_t at = lower.find("t."); at != std::string_view::npos; at = lower.find("t.", at + 1))
    if (at == 0 || !is_word_char(lower[at - 1])) return true;
  return false;
}

// The calls of it and test in a text, in order: the "(" of each (a whole name, then
// blanks). Anything unusual right after a name (a character beyond ASCII) is handed out
// as a call too, so that nothing that may be one is passed over.
class TestCalls {
 public:
  explicit TestCalls(std::string_view text) : text_(text), it_(text.find("it")), test_(text.find("test")) {}

  std::size_t next() {
    while (true) {
      const std::size_t at = std::min(it_, test_);
      if (at == std::string_view::npos) return at;
      const std::size_t name_end = at + (at == it_ ? 2 : 4);
      if (at == it_) it_ = text_.find("it", at + 1);
      else test_ = text_.find("test", at + 1);
      // A name begins after a non-word (a byte beyond ASCII may be a space of another kind).
      if (at > 0 && is_word_char(text_[at - 1]) && static_cast<unsigned char>(text_[at - 1]) < 0x80) continue;
      std::size_t paren = name_end;
      while (paren < text_.size() && is_space(text_[paren])) ++paren;
      if (paren >= text_.size()) return std::string_view::npos;
      if (static_cast<unsigned char>(text_[paren]) >= 0x80 || text_[paren] == '(') return paren;
    }
  }

 private:
  std::string_view text_;
  std::size_t it_;
  std::size_t test_;
};

// The starts of `name` as a whole name in `text` (after a non-word, or a byte beyond
// ASCII, which may be a space of another kind; before a non-word).
std::vector<std::size_t> names(std::string_view text, std::string_view name) {
  std::vector<std::size_t> out;
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    if (at > 0 && is_word_char(text[at - 1]) && static_cast<unsigned char>(text[at - 1]) < 0x80) continue;
    const std::size_t end = at + name.size();
    if (end < text.size() && is_word_char(text[end]) && static_cast<unsigned char>(text[end]) < 0x80) continue;
    out.push_back(at);
  }
  return out;
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

std::string without_spaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!is_space(c)) out += c;
  return out;
}

// The arguments of the call whose "(" is at `open`, white space removed from each; none
// when they cannot be told apart or a comment stands among them (a comment may hide what
// the rule sees).
std::optional<std::vector<std::string>> call_arguments(std::string_view text, std::size_t open) {
  auto args = scan_arguments(text, open);
  if (!args || args->comment) return std::nullopt;
  std::vector<std::string> out;
  std::size_t begin = open + 1;
  args->commas.push_back(args->close);
  for (std::size_t comma : args->commas) {
    out.push_back(without_spaces(text.substr(begin, comma - begin)));
    begin = comma + 1;
  }
  if (out.size() == 1 && out.front().empty()) out.clear();
  return out;
}

}  // namespace

bool may_hold_self_comparison(std::string_view text) {
  if (!util::is_valid_utf8(text)) return true;
  for (std::size_t at : names(text, "expect")) {
    std::size_t open = skip_spaces(text, at + 6);
    if (open >= text.size() || text[open] != '(') continue;
    auto args = scan_arguments(text, open);
    if (!args) return true;
    // expect(x) . matcher (
    std::size_t dot = skip_spaces(text, args->close + 1);
    if (dot >= text.size() || text[dot] != '.') continue;
    std::size_t name = skip_spaces(text, dot + 1);
    std::size_t name_end = name;
    while (name_end < text.size() && is_word_char(text[name_end])) ++name_end;
    const std::string_view matcher = text.substr(name, name_end - name);
    const bool compares = matcher == "toBe" || matcher == "toEqual" || matcher == "toStrictEqual";
    if (!compares && matcher != "toBeTruthy" && matcher != "toBeFalsy" && matcher != "toBeNull" &&
        matcher != "toBeUndefined")
      continue;
    auto subject = call_arguments(text, open);
    if (!subject) return true;
    if (subject->size() != 1) continue;
    const std::string& value = subject->front();
    if (value == "true" || value == "false" || value == "null" || value == "undefined") return true;
    std::size_t second = skip_spaces(text, name_end);
    if (!compares || second >= text.size() || text[second] != '(') continue;
    auto expected = call_arguments(text, second);
    if (!expected || (expected->size() == 1 && expected->front() == value)) return true;
  }
  for (std::size_t at : names(text, "assert")) {
    std::size_t next = skip_spaces(text, at + 6);
    if (next >= text.size()) break;
    std::string_view method;
    if (text[next] == '.') {
      std::size_t name = skip_spaces(text, next + 1);
      next = name;
      while (next < text.size() && is_word_char(text[next])) ++next;
      method = text.substr(name, next - name);
      next = skip_spaces(text, next);
    }
    if (next >= text.size() || text[next] != '(') continue;
    auto args = call_arguments(text, next);
    if (!args) return true;
    if ((method.empty() || method == "ok") && !args->empty() && args->front() == "true") return true;
    if (!method.empty() && args->size() >= 2 && (*args)[0] == (*args)[1]) return true;
  }
  return false;
}

namespace {

// may_hold_unasserted_test, given the text folded.
bool unasserted_test_in(std::string_view text, std::string_view whole) {
  // Positions in the folded text are the text's own unless a letter was shortened.
  const bool aligned = whole.size() == text.size();
  TestCalls calls(text);
  for (std::size_t paren = calls.next(); paren != std::string_view::npos; paren = calls.next()) {
    if (text[paren] != '(') return true;
    // A method of something else (/re/.test(s), suite.it(...)) is not the test function.
    std::size_t before = paren;
    while (before > 0 && is_word_char(text[before - 1])) --before;
    while (before > 0 && is_space(text[before - 1])) --before;
    if (before > 0 && text[before - 1] == '.') continue;
    auto args = scan_arguments(text, paren);
    if (!args) return true;
    if (args->commas.empty()) continue;
    const std::size_t begin = args->commas[0] + 1;
    const std::size_t end = args->commas.size() > 1 ? args->commas[1] : args->close;
    const bool asserts = aligned ? holds_assertion_word(whole.substr(begin, end - begin))
                                 : holds_assertion_word(folded(text.substr(begin, end - begin)));
    if (!asserts) return true;
  }
  return false;
}

}  // namespace

bool may_hold_unasserted_test(std::string_view text) {
  return !util::is_valid_utf8(text) || unasserted_test_in(text, folded(text));
}

std::vector<std::string_view> rules_with_a_chance(std::string_view text, const std::vector<std::string_view>& ids) {
  if (!util::is_valid_utf8(text)) return ids;
  std::vector<std::string_view> out;
  std::optional<std::string> lower;  // made once, when a rule asks
  for (auto id : ids) {
    auto it = conditions().find(id);
    if (it != conditions().end()) {
      Compiled& condition = *it->second;
      if (!condition.words.empty()) {
        if (!lower) lower = folded(text);
        const auto present = [&](std::string_view word) { return lower->find(word) != std::string::npos; };
        if (!std::ranges::all_of(condition.words,
                                 [&](const auto& group) { return std::ranges::any_of(group, present); }))
          continue;
      }
      if (const regex::Expression* expression = condition.compiled(); expression && !expression->find(text)) continue;
    }
    switch (rules::condition_of(id).scan) {
      case rules::RuleCondition::Scan::None: break;
      case rules::RuleCondition::Scan::UnassertedTest:
        if (!lower) lower = folded(text);
        if (!unasserted_test_in(text, *lower)) continue;
        break;
      case rules::RuleCondition::Scan::SelfComparison:
        if (!may_hold_self_comparison(text)) continue;
        break;
    }
    out.push_back(id);
  }
  return out;
}

}  // namespace kestrane::structural
