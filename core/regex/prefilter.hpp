#pragma once
// A necessary condition for a line to hold a match, derived from the pattern text, so
// that the scan can skip lines without running the expression on them. The analysis
// only claims what every match must contain; anything it cannot read makes it give up,
// and then every line is tried.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::regex {

struct Prefilter {
  // False: no condition is known and every line has to be tried.
  bool usable = false;
  // Literals are lower-cased and compared ASCII-case-insensitively. Under Unicode case
  // folding an ASCII letter also matches some non-ASCII characters (K and U+212A), so
  // such a prefilter also accepts every line holding a non-ASCII byte.
  bool caseless = false;
  // Every match holds a non-ASCII character.
  bool non_ascii = false;
  // Every match holds one of these ASCII strings.
  std::vector<std::string> literals;
};

// `pattern` is PCRE2 syntax (after translation) that has compiled; `caseless` is the
// compile-time case-insensitive option.
Prefilter derive_prefilter(std::string_view pattern, bool caseless);

// Above this size a window is not lower-cased for the caseless prefilters; their rules
// then try every line instead.
inline constexpr std::size_t kMaxLoweredBytes = 16 * 1024 * 1024;

// A window of a file's text (core/regex/windows.hpp): whole lines, each ended by a line
// feed except the file's last.
struct LineWindow {
  std::string_view text;
  // The ASCII-lower-cased text when a caseless prefilter needs it, else empty; then
  // caseless prefilters let every line through.
  std::string_view lowered;
  bool has_non_ascii = false;
  // The bytes that occur in `text`: a literal holding any other byte cannot occur, and
  // is not searched for (a window of empty lines rules out nearly every literal).
  std::bitset<256> bytes;
  // The window ends the file, so the piece after its last line feed is a line too
  // (empty when the file ends in a line feed).
  bool last = false;

  // The line that starts at `start`, without its line feed.
  std::string_view line_at(std::size_t start) const;
};

bool holds_non_ascii(std::string_view text);
std::bitset<256> bytes_in(std::string_view text);
// False when no line of the window can pass `filter` (a required byte is missing).
bool may_pass(const Prefilter& filter, const LineWindow& window);
std::size_t count_line_feeds(std::string_view text);
// The first offset at or after `pos` that is not a line feed, or text.size().
std::size_t skip_line_feeds(std::string_view text, std::size_t pos);

// The start offsets of the lines that pass `filter`, ascending and distinct. False when
// the filter cannot tell, and every line has to be tried.
bool candidate_lines(const Prefilter& filter, const LineWindow& window, std::vector<std::size_t>& out);
// Appends the start of every line of `text` holding a byte >= 0x80.
void lines_with_non_ascii(std::string_view text, std::vector<std::size_t>& out);

}  // namespace kestrane::regex
