// Required-literal analysis. Each piece of the pattern is summarised as either the
// finite set of strings it can match ("exact") or a set of strings one of which every
// match contains ("required"); sequences and alternations combine those summaries. A
// summary of neither kind means "could be anything, even empty". The parser follows
// PCRE2's syntax closely enough to find where each atom ends; constructs whose extent
// or meaning it does not model make the whole analysis give up.
#include "core/regex/prefilter.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "core/util/text.hpp"

namespace kestrane::regex {
namespace {

// Stands for "some non-ASCII character" in a required set; never concatenated.
const std::string kNonAsciiToken = "\x80";

constexpr std::size_t kMaxSetSize = 64;
constexpr std::size_t kMaxLiteralLength = 64;
constexpr std::size_t kMaxClassExpansion = 16;

using StringSet = std::set<std::string>;

struct Info {
  std::optional<StringSet> exact;
  std::optional<StringSet> required;

  static Info empty() { return Info{StringSet{""}, std::nullopt}; }
  static Info unknown() { return Info{}; }
  static Info non_ascii() { return Info{std::nullopt, StringSet{kNonAsciiToken}}; }
  static Info literal(char c) { return Info{StringSet{std::string(1, c)}, std::nullopt}; }
  // The strings one of which every match contains, when that says anything.
  std::optional<StringSet> needed() const {
    const auto& set = exact ? exact : required;
    if (!set || set->empty() || set->contains("")) return std::nullopt;
    return set;
  }
};

// Longer shortest member first, then fewer members.
bool better(const StringSet& a, const StringSet& b) {
  const auto shortest = [](const StringSet& s) {
    std::size_t n = SIZE_MAX;
    for (const auto& x : s) n = std::min(n, x == kNonAsciiToken ? std::size_t{4} : x.size());
    return n;
  };
  std::size_t la = shortest(a), lb = shortest(b);
  return la != lb ? la > lb : a.size() < b.size();
}

std::optional<StringSet> cross(const StringSet& a, const StringSet& b) {
  if (a.size() * b.size() > kMaxSetSize) return std::nullopt;
  StringSet out;
  for (const auto& x : a)
    for (const auto& y : b) {
      if (x.size() + y.size() > kMaxLiteralLength) return std::nullopt;
      out.insert(x + y);
    }
  return out;
}

Info concat(const std::vector<Info>& items) {
  StringSet run{""};
  bool all_exact = true;
  std::optional<StringSet> best;
  const auto consider = [&](const std::optional<StringSet>& set) {
    if (!set || set->empty() || set->contains("")) return;
    if (!best || better(*set, *best)) best = set;
  };
  for (const auto& item : items) {
    if (item.exact) {
      if (auto joined = cross(run, *item.exact)) {
        run = std::move(*joined);
        continue;
      }
      all_exact = false;
      consider(run);
      run = *item.exact;
      continue;
    }
    all_exact = false;
    consider(run);
    consider(item.required);
    run = StringSet{""};
  }
  if (all_exact) return Info{run, std::nullopt};
  consider(run);
  return Info{std::nullopt, best};
}

Info alternate(const std::vector<Info>& branches) {
  bool all_exact = std::ranges::all_of(branches, [](const Info& b) { return b.exact.has_value(); });
  StringSet merged;
  for (const auto& b : branches) {
    const auto& set = all_exact ? b.exact : b.needed();
    if (!set) return Info::unknown();
    merged.insert(set->begin(), set->end());
  }
  if (all_exact && merged.size() <= kMaxSetSize) return Info{merged, std::nullopt};
  if (merged.contains("")) return Info::unknown();
  return Info{std::nullopt, merged};
}

struct GiveUp {};

class Parser {
 public:
  Parser(std::string_view text, bool caseless) : text_(text), caseless_(caseless) {}

  std::optional<Info> run() {
    Info info = parse_alternation();
    if (pos_ != text_.size() || failed_) return std::nullopt;
    return info;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  void fail() {
    failed_ = true;
    pos_ = text_.size();
  }

  Info literal(char c) const {
    if (caseless_ && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Info::literal(c);
  }
  // A code point given by value (literal or escape).
  Info code_point(char32_t cp) const {
    if (cp < 0x80) return literal(static_cast<char>(cp));
    // Caseless, a non-ASCII character may match an ASCII one (U+212A and k).
    return caseless_ ? Info::unknown() : Info::non_ascii();
  }

  Info parse_alternation() {
    std::vector<Info> branches{parse_sequence()};
    while (!failed_ && peek() == '|') {
      ++pos_;
      branches.push_back(parse_sequence());
    }
    return branches.size() == 1 ? branches.front() : alternate(branches);
  }

  Info parse_sequence() {
    std::vector<Info> items;
    while (!at_end() && peek() != '|' && peek() != ')') {
      Info atom = parse_atom();
      items.push_back(parse_quantifier(std::move(atom)));
    }
    return concat(items);
  }

  // A counted quantifier at the current position: its minimum and length. Read
  // liberally ("{,n}", blanks inside): taking a literal brace for a quantifier only
  // loses information, while the reverse would claim literals a match need not hold.
  std::optional<std::pair<unsigned long, std::size_t>> counted_quantifier() const {
    std::size_t i = pos_ + 1;
    const auto skip_blanks = [&] {
      while (i < text_.size() && text_[i] == ' ') ++i;
    };
    const auto digits = [&] {
      std::size_t start = i;
      while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') ++i;
      return text_.substr(start, i - start);
    };
    skip_blanks();
    std::string_view min = digits();
    skip_blanks();
    std::string_view max;
    if (i < text_.size() && text_[i] == ',') {
      ++i;
      skip_blanks();
      max = digits();
      skip_blanks();
    }
    if (i >= text_.size() || text_[i] != '}' || (min.empty() && max.empty())) return std::nullopt;
    unsigned long value = 0;
    for (char d : min.substr(0, 6)) value = value * 10 + static_cast<unsigned long>(d - '0');
    return std::pair{value, i + 1 - pos_};
  }

  bool at_quantifier() const {
    return peek() == '?' || peek() == '*' || peek() == '+' || (peek() == '{' && counted_quantifier());
  }

  Info parse_quantifier(Info atom) {
    if (!at_quantifier()) return atom;
    unsigned long min = 0;
    bool at_most_one = false;
    char c = peek();
    if (c == '{') {
      auto [m, length] = *counted_quantifier();
      min = m;
      pos_ += length;
    } else {
      min = c == '+' ? 1 : 0;
      at_most_one = c == '?';
      ++pos_;
    }
    if (peek() == '?' || peek() == '+') ++pos_;  // lazy or possessive
    if (at_quantifier()) fail();                 // stacked quantifiers: not modelled
    if (min == 0) {
      if (at_most_one && atom.exact) {
        StringSet set = *atom.exact;
        set.insert("");
        return Info{set, std::nullopt};
      }
      return Info::unknown();
    }
    return Info{std::nullopt, atom.needed()};
  }

  Info parse_atom() {
    unsigned char c = static_cast<unsigned char>(peek());
    if (c >= 0x80) {
      char32_t cp = util::next_code_point(text_, pos_);
      return code_point(cp);
    }
    ++pos_;
    switch (c) {
      case '(': return parse_group();
      case '[': return parse_class();
      case '\\': return parse_escape();
      case '.': return Info::unknown();
      case '^':
      case '$': return Info::empty();
      case '*':
      case '+':
      case '?': fail(); return Info::unknown();
      case '{':
        --pos_;
        if (counted_quantifier()) {
          fail();
          return Info::unknown();
        }
        ++pos_;
        return literal('{');
      default: return literal(static_cast<char>(c));
    }
  }

  Info parse_group() {
    bool assertion = false;
    if (peek() == '*') {
      fail();
      return Info::unknown();
    }
    if (peek() == '?') {
      char kind = peek(1);
      if (kind == ':' || kind == '>' || kind == '|') {
        pos_ += 2;
      } else if (kind == '=' || kind == '!') {
        pos_ += 2;
        assertion = true;
      } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
        pos_ += 3;
        assertion = true;
      } else if (kind == '<' || kind == '\'' || (kind == 'P' && peek(2) == '<')) {
        std::size_t close = text_.find(kind == '\'' ? '\'' : '>', pos_ + 3);
        if (close == std::string_view::npos) {
          fail();
          return Info::unknown();
        }
        pos_ = close + 1;
      } else {
        // Option settings, conditionals, recursion, callouts, comments.
        fail();
        return Info::unknown();
      }
    }
    Info inner = parse_alternation();
    if (peek() != ')') {
      fail();
      return Info::unknown();
    }
    ++pos_;
    return assertion ? Info::empty() : inner;
  }

  // Skips a braced or delimited argument ("{...}", "<...>", "'...'") when one follows.
  bool skip_delimited() {
    char open = peek();
    char close = open == '{' ? '}' : open == '<' ? '>' : open == '\'' ? '\'' : '\0';
    if (close == '\0') return false;
    std::size_t end = text_.find(close, pos_ + 1);
    if (end == std::string_view::npos) {
      fail();
      return true;
    }
    pos_ = end + 1;
    return true;
  }

  // The value of "\x..." after the "x", consumed.
  std::optional<char32_t> hex_escape_value() {
    if (peek() == '{') {
      std::size_t end = text_.find('}', pos_);
      if (end == std::string_view::npos || end == pos_ + 1 || end - pos_ > 9) return std::nullopt;
      char32_t value = 0;
      for (std::size_t i = pos_ + 1; i < end; ++i) {
        char h = text_[i];
        if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      pos_ = end + 1;
      return value;
    }
    char32_t value = 0;
    for (int n = 0; n < 2 && std::isxdigit(static_cast<unsigned char>(peek())); ++n) {
      char h = text_[pos_++];
      value = value * 16 + static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    return value;
  }

  // An escape after its backslash. Returns the info; `value` is set when the escape
  // stands for one known character (used by classes).
  Info parse_escape(std::optional<char32_t>* value = nullptr) {
    if (at_end()) {
      fail();
      return Info::unknown();
    }
    unsigned char e = static_cast<unsigned char>(peek());
    if (e >= 0x80) {
      char32_t cp = util::next_code_point(text_, pos_);
      if (value) *value = cp;
      return code_point(cp);
    }
    ++pos_;
    if (!std::isalnum(e)) {
      if (value) *value = e;
      return literal(static_cast<char>(e));
    }
    switch (e) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
      case 'G':
      case 'K':
      case 'E': return Info::empty();
      case 'Q': fail(); return Info::unknown();
      case 'x': {
        auto cp = hex_escape_value();
        if (!cp) {
          fail();
          return Info::unknown();
        }
        if (value) *value = *cp;
        return code_point(*cp);
      }
      case 'o':
      case 'p':
      case 'P':
      case 'k':
        if (!skip_delimited() && (e == 'p' || e == 'P')) ++pos_;
        return Info::unknown();
      case 'g':
        if (!skip_delimited()) {
          if (peek() == '+' || peek() == '-') ++pos_;
          while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        }
        return Info::unknown();
      case 'N':
        if (peek() == '{') fail();
        return Info::unknown();
      case 'c':
        if (!at_end()) ++pos_;
        return Info::unknown();
      default:
        if (std::isdigit(e)) {
          while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        }
        return Info::unknown();
    }
  }

  // One member of a class: a known code point, or nullopt for a set escape.
  std::optional<char32_t> parse_class_member() {
    unsigned char c = static_cast<unsigned char>(peek());
    if (c >= 0x80) return util::next_code_point(text_, pos_);
    ++pos_;
    if (c == '[' && (peek() == ':' || peek() == '.' || peek() == '=')) {
      fail();  // POSIX classes are rewritten before this point; others are not modelled
      return std::nullopt;
    }
    if (c != '\\') return c;
    if (peek() == 'Q') {
      fail();
      return std::nullopt;
    }
    std::optional<char32_t> value;
    Info ignored = parse_escape(&value);
    (void)ignored;
    // Letter escapes other than \x mean something else inside a class (\b is backspace).
    return value;
  }

  Info parse_class() {
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool known = true;
    bool first = true;
    while (true) {
      if (at_end() || failed_) {
        fail();
        return Info::unknown();
      }
      if (peek() == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      auto lo = parse_class_member();
      std::optional<char32_t> hi = lo;
      if (peek() == '-' && peek(1) != ']' && pos_ + 1 < text_.size()) {
        ++pos_;
        hi = parse_class_member();
      }
      if (!lo || !hi || *hi < *lo) {
        known = false;
        continue;
      }
      ranges.emplace_back(*lo, *hi);
    }
    if (negated || !known || ranges.empty()) return Info::unknown();
    bool all_non_ascii = std::ranges::all_of(ranges, [](auto r) { return r.first >= 0x80; });
    if (all_non_ascii) return caseless_ ? Info::unknown() : Info::non_ascii();
    StringSet chars;
    for (auto [lo, hi] : ranges) {
      if (hi >= 0x80 || hi - lo >= kMaxClassExpansion) return Info::unknown();
      for (char32_t c = lo; c <= hi; ++c) chars.insert(*literal(static_cast<char>(c)).exact->begin());
      if (chars.size() > kMaxClassExpansion) return Info::unknown();
    }
    return Info{chars, std::nullopt};
  }

  std::string_view text_;
  bool caseless_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

bool is_non_ascii_free(std::string_view text) {
  return std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

Prefilter derive_prefilter(std::string_view pattern, bool caseless) {
  Prefilter filter;
  auto info = Parser(pattern, caseless).run();
  if (!info) return filter;
  auto needed = info->needed();
  if (!needed) return filter;
  filter.usable = true;
  filter.caseless = caseless;
  for (const auto& s : *needed) {
    if (s == kNonAsciiToken) {
      filter.non_ascii = true;
    } else {
      filter.literals.push_back(s);
    }
  }
  // Shorter literals that are substrings of longer ones make the longer ones redundant.
  const std::vector<std::string> all = filter.literals;
  std::erase_if(filter.literals, [&](const std::string& s) {
    return std::ranges::any_of(all, [&](const std::string& t) { return t != s && s.find(t) != std::string::npos; });
  });
  if (!std::ranges::all_of(filter.literals, is_non_ascii_free)) return Prefilter{};
  return filter;
}

}  // namespace kestrane::regex
