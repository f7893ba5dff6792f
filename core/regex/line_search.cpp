// Finding the lines that pass a prefilter: one search per literal over the whole window,
// mapped back to line starts, instead of one expression run per line. Nothing is kept
// per line, so a window of a million empty lines costs no more memory than its text.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/regex/prefilter.hpp"

namespace kestrane::regex {
namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0AULL;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

std::uint64_t load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// 0x80 in each byte of `word` that is zero, nothing elsewhere.
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// Offset of the next byte >= 0x80 at or after `pos`, or text.size().
std::size_t next_non_ascii(std::string_view text, std::size_t pos) {
#if defined(__SSE2__)
  // Every window is asked whether it holds one: sixteen bytes a step, their top bits.
  while (pos + 16 <= text.size()) {
    const auto high =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos))));
    if (high != 0) return pos + static_cast<std::size_t>(std::countr_zero(high));
    pos += 16;
  }
#endif
  while (pos + 8 <= text.size() && (load(text.data() + pos) & kHigh) == 0) pos += 8;
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  return pos;
}

std::size_t line_start(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  const void* nl = memrchr(text.data(), '\n', offset);
  return nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
}

// One past the line feed that ends the line holding `offset`, or text.size().
std::size_t next_line(std::string_view text, std::size_t offset) {
  const void* nl = std::memchr(text.data() + offset, '\n', text.size() - offset);
  return nl == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
}

// Appends the start of every line holding `needle` in `hay`, one per line.
void lines_holding(std::string_view hay, std::string_view needle, std::vector<std::size_t>& out) {
  std::size_t pos = 0;
  while (pos < hay.size()) {
    const void* hit = memmem(hay.data() + pos, hay.size() - pos, needle.data(), needle.size());
    if (hit == nullptr) return;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data());
    out.push_back(line_start(hay, at));
    pos = next_line(hay, at);
  }
}

}  // namespace

void lines_with_non_ascii(std::string_view text, std::vector<std::size_t>& out) {
  std::size_t pos = 0;
  while ((pos = next_non_ascii(text, pos)) < text.size()) {
    out.push_back(line_start(text, pos));
    pos = next_line(text, pos);
  }
}

std::string_view LineWindow::line_at(std::size_t start) const {
  const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
  const std::size_t end =
      nl == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
  return text.substr(start, end - start);
}

bool holds_non_ascii(std::string_view text) { return next_non_ascii(text, 0) < text.size(); }

std::bitset<256> bytes_in(std::string_view text) {
  std::array<unsigned char, 256> seen{};
  for (char c : text) seen[static_cast<unsigned char>(c)] = 1;
  std::bitset<256> bytes;
  for (std::size_t b = 0; b < seen.size(); ++b) bytes[b] = seen[b] != 0;
  return bytes;
}

namespace {

// Whether every byte of `literal` occurs in the window (either case of an ASCII
// letter, for a caseless literal, which is lower-cased already).
bool may_hold(std::string_view literal, const std::bitset<256>& bytes, bool caseless) {
  for (char c : literal) {
    const auto b = static_cast<unsigned char>(c);
    const bool upper_too = caseless && b >= 'a' && b <= 'z' && bytes[b - 'a' + 'A'];
    if (!bytes[b] && !upper_too) return false;
  }
  return true;
}

}  // namespace

bool may_pass(const Prefilter& filter, const LineWindow& window) {
  if (!filter.usable) return true;
  if ((filter.non_ascii || filter.caseless) && window.has_non_ascii) return true;
  return std::ranges::any_of(filter.literals,
                             [&](const std::string& l) { return may_hold(l, window.bytes, filter.caseless); });
}

std::size_t count_line_feeds(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: each line feed subtracts one (all bits set) from its byte's
  // counter, and the counters are summed before any can wrap. The scan counts every
  // window and then every candidate's line, so this is a large part of a full scan.
  const __m128i line_feeds = _mm_set1_epi8('\n');
  while (pos + 16 <= text.size()) {
    __m128i counters = _mm_setzero_si128();
    const std::size_t steps = std::min<std::size_t>((text.size() - pos) / 16, 255);
    for (std::size_t k = 0; k < steps; ++k, pos += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, line_feeds));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  while (pos + 8 <= text.size()) {
    // One 0x80 per line feed; moved to the low bit and summed into the top byte by one
    // multiplication (a portable popcount is a library call per word).
    count += static_cast<std::size_t>(((zero_bytes(load(text.data() + pos) ^ kLineFeeds) >> 7) * kOnes) >> 56);
    pos += 8;
  }
  for (; pos < text.size(); ++pos) count += text[pos] == '\n' ? 1 : 0;
  return count;
}

std::size_t skip_line_feeds(std::string_view text, std::size_t pos) {
  while (pos + 8 <= text.size() && load(text.data() + pos) == kLineFeeds) pos += 8;
  while (pos < text.size() && text[pos] == '\n') ++pos;
  return pos;
}

bool candidate_lines(const Prefilter& filter, const LineWindow& window, std::vector<std::size_t>& out) {
  out.clear();
  if (!filter.usable || (filter.caseless && window.lowered.size() != window.text.size())) return false;
  const std::string_view hay = filter.caseless ? window.lowered : window.text;
  for (const auto& literal : filter.literals)
    if (may_hold(literal, window.bytes, filter.caseless)) lines_holding(hay, literal, out);
  if ((filter.non_ascii || filter.caseless) && window.has_non_ascii) lines_with_non_ascii(window.text, out);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

}  // namespace kestrane::regex
