// Finding the lines that pass a prefilter: one search per literal over the whole file,
// mapped back to line numbers, instead of one expression run per line.
#include <algorithm>
#include <cstring>

#include "core/regex/prefilter.hpp"

namespace kestrane::regex {
namespace {

// Offset of the next byte >= 0x80 at or after `pos`, or text.size().
std::size_t next_non_ascii(std::string_view text, std::size_t pos) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (pos + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    if (word & kHigh) break;
    pos += 8;
  }
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

// Appends the line of every occurrence of `needle` in `hay`, one per line.
void lines_holding(std::string_view hay, std::string_view needle, const LineIndex& lines, std::vector<std::uint32_t>& out) {
  std::size_t pos = 0;
  while (pos < hay.size()) {
    const void* hit = memmem(hay.data() + pos, hay.size() - pos, needle.data(), needle.size());
    if (hit == nullptr) return;
    std::size_t line = lines.line_of(static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data()));
    out.push_back(static_cast<std::uint32_t>(line));
    if (line + 1 >= lines.count()) return;
    pos = lines.starts[line + 1];
  }
}

void lines_with_non_ascii(const LineIndex& lines, std::vector<std::uint32_t>& out) {
  if (!lines.has_non_ascii) return;
  std::size_t pos = 0;
  while ((pos = next_non_ascii(lines.text, pos)) < lines.text.size()) {
    std::size_t line = lines.line_of(pos);
    out.push_back(static_cast<std::uint32_t>(line));
    if (line + 1 >= lines.count()) return;
    pos = lines.starts[line + 1];
  }
}

}  // namespace

std::string_view LineIndex::line(std::size_t index) const {
  std::size_t begin = starts[index];
  std::size_t end = index + 1 < starts.size() ? starts[index + 1] - 1 : text.size();
  return text.substr(begin, end - begin);
}

std::size_t LineIndex::line_of(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

LineIndex index_lines(std::string_view text) {
  LineIndex lines;
  lines.text = text;
  lines.starts.push_back(0);
  const char* base = text.data();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const void* nl = std::memchr(base + pos, '\n', text.size() - pos);
    if (nl == nullptr) break;
    pos = static_cast<std::size_t>(static_cast<const char*>(nl) - base) + 1;
    lines.starts.push_back(pos);
  }
  lines.has_non_ascii = next_non_ascii(text, 0) < text.size();
  return lines;
}

void candidate_lines(const Prefilter& filter, const LineIndex& lines, std::vector<std::uint32_t>& out) {
  out.clear();
  if (!filter.usable || (filter.caseless && lines.lowered.size() != lines.text.size())) {
    out.resize(lines.count());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint32_t>(i);
    return;
  }
  std::string_view hay = filter.caseless ? lines.lowered : lines.text;
  for (const auto& literal : filter.literals) lines_holding(hay, literal, lines, out);
  if (filter.non_ascii || filter.caseless) lines_with_non_ascii(lines, out);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace kestrane::regex
