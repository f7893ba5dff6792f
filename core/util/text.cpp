/*
 * UTF-8 helpers for validating and repairing text, decoding one code point at a time, trimming
 * Unicode white space, and counting or cutting by code points or UTF-16 units, plus small ASCII
 * and line utilities. `valid_sequence_length` is the strict check, rejecting overlongs, surrogates
 * and values past U+10FFFF, that `is_valid_utf8` and `lossy_utf8` share. `next_code_point` and the
 * counters read lead bytes without checking continuations, so they expect valid UTF-8;
 * `visible_text` repairs its input first for that reason.
 */
#include "core/util/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrane::util {
namespace {

// Length of the valid UTF-8 sequence starting at text[pos], or 0 when invalid.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) return 1;
  std::size_t len;
  char32_t cp;
  // C0 and C1 would only start overlong two-byte forms, and F5 and above would exceed U+10FFFF;
  // both fall to the invalid branch.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else return 0;
  // A sequence cut off by the end of the text is invalid.
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char cc = byte(pos + i);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is an overlong. ED A0 80 decodes to U+D800, a
  // surrogate.
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

// Length of the maximal prefix of an invalid sequence (WHATWG "maximal subpart" rule),
// at least 1, so that each bad subpart becomes one U+FFFD.
std::size_t invalid_subpart_length(std::string_view text, std::size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    // Narrowing the second byte's range makes the subpart stop exactly where
    // `valid_sequence_length` would fail. E0 9F gives length 1, while E2 82 41 gives length 2, so
    // one U+FFFD is followed by "A".
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 1;
  std::size_t i = 1;
  while (i < need && pos + i < text.size()) {
    unsigned char cc = static_cast<unsigned char>(text[pos + i]);
    if (cc < lo || cc > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++i;
  }
  return i;
}

bool is_white_space(char32_t cp) {
  // The code points with the Unicode White_Space property.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Fast path over ASCII runs, eight bytes at a time.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      // Any byte with its high bit set ends the fast path.
      if ((word & 0x8080808080808080ULL) != 0) break;
      pos += 8;
    }
    while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
    if (pos == text.size()) break;
    std::size_t len = valid_sequence_length(text, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t len = valid_sequence_length(bytes, pos);
    if (len > 0) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      // U+FFFD encoded in UTF-8.
      out.append("\xEF\xBF\xBD");
      pos += invalid_subpart_length(bytes, pos);
    }
  }
  return out;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // The length comes from the lead byte alone and continuation bytes are not checked, so the text
  // should already be valid UTF-8.
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (pos + len > text.size()) {  // truncated: never step past the end
    pos = text.size();
    return 0xFFFD;
  }
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Example: U+20AC becomes E2 82 AC.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next_code_point(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_white_space(next_code_point(text, pos))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  // Counts bytes that are not continuation bytes. "é" (C3 A9) counts 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t count_utf16_units(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) n += 1;
    // Example: an emoji encoded F0 9F 98 80 counts 2.
    if (c >= 0xF0) n += 1;  // four-byte sequences need a surrogate pair
  }
  return n;
}

std::string_view cut_utf16(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t cp = next_code_point(text, next);
    std::size_t width = cp > 0xFFFF ? 2 : 1;
    // A surrogate pair is never split. With limit 1, an emoji followed by "a" gives "".
    if (units + width > limit) break;
    units += width;
    pos = next;
  }
  return text.substr(0, pos);
}

std::string_view cut_code_points(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size() && count < limit) {
    next_code_point(text, pos);
    ++count;
  }
  return text.substr(0, std::min(pos, text.size()));
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    // "a\r\nb\n" gives "a" and "b". A final newline adds no empty line, "\n\n" gives two empty
    // lines, and "" gives none.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

// On success `rest` moves past the digits. "12ab" gives "12" with `rest` becoming "ab"; no leading
// digit leaves `rest` unchanged.
std::optional<std::string_view> take_digits(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  std::string_view digits = rest.substr(0, n);
  rest.remove_prefix(n);
  return digits;
}

std::string visible_text(std::string_view raw, bool keep_tab) {
  // An empty `decoded` means `raw` was valid. Repairing invalid non-empty input always yields at
  // least one U+FFFD, so it is never empty.
  const std::string decoded = is_valid_utf8(raw) ? std::string() : lossy_utf8(raw);
  const std::string_view text = decoded.empty() ? raw : std::string_view(decoded);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    // Printable ASCII and everything from U+00A0 up are copied. C0 controls, DEL and the C1 range
    // U+0080 to U+009F are escaped.
    if ((cp >= 0x20 && cp != 0x7f && (cp < 0x80 || cp > 0x9f)) || (keep_tab && cp == '\t')) {
      out.append(text, start, pos - start);
      continue;
    }
    switch (cp) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        out += cp < 0x80 ? "\\x" : "\\u00";
        out += kHex[(cp >> 4) & 0xf];
        out += kHex[cp & 0xf];
      }
    }
  }
  return out;
}

}  // namespace kestrane::util
