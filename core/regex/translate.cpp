// The packs are written for an engine whose shorthand classes and POSIX classes are
// ASCII unless "u" is given, whose `\v` is the vertical tab and whose code-point escape
// is `\u{X}`. PCRE2 (in UCP mode, needed for a Unicode `\b`) reads all of these
// differently, so they are rewritten here into explicit forms.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/regex/engine.hpp"
#include "core/regex/translate.hpp"

namespace kestrane::regex {
namespace {

using Range = std::pair<char32_t, char32_t>;
using RangeSet = std::vector<Range>;

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Four hex digits at `pos`, or -1.
long hex4_at(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    if (!is_hex(text[i])) return -1;
    char c = text[i];
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// `\uXXXX` at `pos` (the backslash), or -1.
long u_escape_at(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  return hex4_at(text, pos + 2);
}

bool is_high_surrogate(long cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
bool is_low_surrogate(long cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

std::string code_point_escape(long cp) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "\\x{%lX}", cp);
  return buffer;
}

// Every `\uXXXX` becomes a braced escape; a surrogate pair becomes one code point and a
// lone surrogate stays as written, which PCRE2 rejects (it has no `\u`).
std::string rewrite_u_escapes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  std::size_t i = 0;
  while (i < pattern.size()) {
    long cp = u_escape_at(pattern, i);
    if (cp < 0) {
      out.push_back(pattern[i++]);
      continue;
    }
    if (is_high_surrogate(cp)) {
      long low = u_escape_at(pattern, i + 6);
      if (is_low_surrogate(low)) {
        out += code_point_escape(0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00));
        i += 12;
        continue;
      }
    }
    if (is_high_surrogate(cp) || is_low_surrogate(cp)) {
      out.append(pattern.substr(i, 6));
    } else {
      out += code_point_escape(cp);
    }
    i += 6;
  }
  return out;
}

RangeSet complement(RangeSet set) {
  std::ranges::sort(set);
  RangeSet out;
  char32_t next = 0;
  for (auto [lo, hi] : set) {
    if (lo > next) out.emplace_back(next, lo - 1);
    next = hi + 1;
  }
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

bool is_plain(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

void append_class_char(std::string& out, char32_t c) {
  if (is_plain(c)) {
    out.push_back(static_cast<char>(c));
  } else {
    out += code_point_escape(static_cast<long>(c));
  }
}

// Ranges written for use inside a bracket class.
std::string class_body(const RangeSet& set) {
  std::string out;
  for (auto [lo, hi] : set) {
    append_class_char(out, lo);
    if (hi == lo) continue;
    if (hi > lo + 1) out.push_back('-');
    append_class_char(out, hi);
  }
  return out;
}

const RangeSet kDigit = {{'0', '9'}};
const RangeSet kWord = {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}};
const RangeSet kSpace = {{'\t', '\r'}, {' ', ' '}};

struct PosixClass {
  std::string_view name;
  RangeSet set;
};

const std::array<PosixClass, 14>& posix_classes() {
  static const std::array<PosixClass, 14> classes = {{
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0, 0x7F}}},
      {"blank", {{'\t', '\t'}, {' ', ' '}}},
      {"cntrl", {{0, 0x1F}, {0x7F, 0x7F}}},
      {"digit", kDigit},
      {"graph", {{'!', '~'}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{' ', '~'}}},
      {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
      {"space", kSpace},
      {"upper", {{'A', 'Z'}}},
      {"word", kWord},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  }};
  return classes;
}

// A POSIX class `[:name:]` or `[:^name:]` at `pos` inside a bracket class: its ASCII
// ranges and length, or length 0.
std::pair<std::string, std::size_t> posix_class_at(std::string_view text, std::size_t pos) {
  if (text.substr(pos, 2) != "[:") return {{}, 0};
  std::size_t end = text.find(":]", pos + 2);
  if (end == std::string_view::npos) return {{}, 0};
  std::string_view name = text.substr(pos + 2, end - pos - 2);
  bool negated = name.starts_with('^');
  if (negated) name.remove_prefix(1);
  for (const auto& cls : posix_classes()) {
    if (cls.name == name) return {class_body(negated ? complement(cls.set) : cls.set), end + 2 - pos};
  }
  return {{}, 0};
}

// The ASCII form of a shorthand escape letter, inside or outside a bracket class.
std::string ascii_shorthand(char letter, bool in_class) {
  switch (letter) {
    case 'd': return in_class ? class_body(kDigit) : "[0-9]";
    case 'D': return in_class ? class_body(complement(kDigit)) : "[^0-9]";
    case 'w': return in_class ? class_body(kWord) : "[0-9A-Za-z_]";
    case 'W': return in_class ? class_body(complement(kWord)) : "[^0-9A-Za-z_]";
    case 's': return in_class ? class_body(kSpace) : "[\\t\\n\\r\\f\\x{0B} ]";
    case 'S': return in_class ? class_body(complement(kSpace)) : "[^\\t\\n\\r\\f\\x{0B} ]";
    default: return {};
  }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

bool is_shorthand(char c) { return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S'; }

}  // namespace

std::string translate_pattern(std::string_view pattern, std::string_view flags) {
  const bool ascii_shorthands = flags.find('u') == std::string_view::npos;
  const std::string text = rewrite_u_escapes(pattern);
  std::string out;
  out.reserve(text.size() + 16);
  bool in_class = false;
  std::size_t i = 0;
  const auto at = [&](std::size_t pos) { return pos < text.size() ? text[pos] : '\0'; };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char e = text[i + 1];
      if (ascii_shorthands && is_shorthand(e)) {
        out += ascii_shorthand(e, in_class);
      } else if (e == 'v') {
        out += "\\x{0B}";  // PCRE2's \v is a whole class of vertical space
      } else if (e == 'u' && at(i + 2) == '{') {
        out += "\\x{";
        ++i;
      } else {
        out.append(text, i, 2);
      }
      i += 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out.push_back(c);
      ++i;
      if (at(i) == '^') out.push_back(text[i++]);
      if (at(i) == ']') {
        out.push_back(text[i++]);
      } else if (at(i) == ':') {
        out += "\\:";  // otherwise PCRE2 reads "[:...:]" as a misplaced POSIX class
        ++i;
      }
      continue;
    }
    if (in_class && c == '[') {
      auto [body, length] = posix_class_at(text, i);
      if (length > 0) {
        out += body;
        i += length;
        continue;
      }
    }
    if (in_class && c == ']') in_class = false;
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string translate_glob(std::string_view glob) {
  constexpr std::string_view kSpecial = "$()+.[\\]^{|}";
  std::string text;
  for (char c : glob) {
    if (kSpecial.find(c) != std::string_view::npos) text.push_back('\\');
    text.push_back(c);
  }
  // Whole-text replacements in this order, as markers, so that "**" never meets the
  // single-star rewrite.
  const std::string first_marker(1, '\x00');
  const std::string second_marker(1, '\x01');
  replace_all(text, "**/", first_marker);
  replace_all(text, "**", second_marker);
  replace_all(text, "*", "[^/]*");
  replace_all(text, first_marker, "(?:.*/)?");
  replace_all(text, second_marker, ".*");
  return "^" + text + "$";
}

}  // namespace kestrane::regex
