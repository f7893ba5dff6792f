#pragma once
// A necessary condition for a line to hold a match, derived from the pattern text, so
// that the scan can skip lines without running the expression on them. The analysis
// only claims what every match must contain; anything it cannot read makes it give up,
// and then every line is tried.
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

// The text of one file with its line starts (0 for the first line, then one past each
// line feed). `lowered` is the ASCII-lower-cased text when a caseless prefilter needs
// it, else empty; then caseless prefilters let every line through.
struct LineIndex {
  std::string_view text;
  std::vector<std::size_t> starts;
  std::string_view lowered;
  bool has_non_ascii = false;

  std::size_t count() const { return starts.size(); }
  std::string_view line(std::size_t index) const;
  std::size_t line_of(std::size_t offset) const;
};

LineIndex index_lines(std::string_view text);

// Indexes of the lines that pass `filter`, ascending and distinct.
void candidate_lines(const Prefilter& filter, const LineIndex& lines, std::vector<std::uint32_t>& out);

}  // namespace kestrane::regex
