#pragma once
// UTF-8 helpers. Nothing here knows about the gate.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::util {

bool is_valid_utf8(std::string_view text);
// Replaces every invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Trims Unicode White_Space from both ends (ASCII space, \t..\r, U+0085, U+00A0, ...).
// The input must be valid UTF-8.
std::string_view trim(std::string_view text);

// Decodes one code point at `pos` of valid UTF-8; advances `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// `text` (invalid UTF-8 decoded lossily) with every control character shown as an escape:
// C0 and DEL as "\xNN" (line feed, carriage return and tab as "\n", "\r", "\t"), C1
// as "\u00NN". Text from files and tools shown on a terminal cannot then drive it (an
// ESC never reaches it) or forge lines. `keep_tab` lets tabs through as they are.
std::string visible_text(std::string_view text, bool keep_tab = false);

std::size_t count_code_points(std::string_view text);
std::size_t count_utf16_units(std::string_view text);
// The longest prefix whose UTF-16 length (resp. code point count) is at most `limit`,
// never splitting a character.
std::string_view cut_utf16(std::string_view text, std::size_t limit);
std::string_view cut_code_points(std::string_view text, std::size_t limit);

// The lines of `text`, split at "\n" with one trailing "\r" removed from each; text
// after the last "\n" is a line, an empty remainder is not. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// Consumes one or more ASCII digits from the front of `rest`; nullopt (and `rest`
// untouched) when it does not start with a digit.
std::optional<std::string_view> take_digits(std::string_view& rest);

// The parts with `separator` between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);

}  // namespace kestrane::util
