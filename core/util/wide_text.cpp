/*
 * Detects a UTF-16 or UTF-32 byte-order mark and turns such text into UTF-8, whole or piece by
 * piece through a WideDecoder, which keeps a partial code unit and an unpaired high surrogate
 * between `feed` calls. `finish` must follow the last piece so that those leftovers still come out
 * as U+FFFD; malformed units never fail, they become U+FFFD.
 */
#include "core/util/wide_text.hpp"

#include <algorithm>

#include "core/util/text.hpp"

namespace kestrane::util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

std::size_t unit_size(WideEncoding encoding) {
  return encoding == WideEncoding::Utf16LE || encoding == WideEncoding::Utf16BE ? 2 : 4;
}

std::uint32_t read_unit(WideEncoding encoding, const unsigned char* b) {
  switch (encoding) {
    case WideEncoding::Utf16LE: return b[0] | (b[1] << 8);
    case WideEncoding::Utf16BE: return (b[0] << 8) | b[1];
    case WideEncoding::Utf32LE: return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    case WideEncoding::Utf32BE: return (static_cast<std::uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  }
  return 0;
}

}  // namespace

std::optional<WideEncoding> wide_bom(std::string_view head) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  // UTF-32 is tested first because its little-endian mark FF FE 00 00 begins with the UTF-16
  // little-endian one.
  if (head.size() >= 4 && byte(0) == 0x00 && byte(1) == 0x00 && byte(2) == 0xFE && byte(3) == 0xFF)
    return WideEncoding::Utf32BE;
  if (head.size() >= 4 && byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0x00 && byte(3) == 0x00)
    return WideEncoding::Utf32LE;
  if (head.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) return WideEncoding::Utf16LE;
  if (head.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) return WideEncoding::Utf16BE;
  return std::nullopt;
}

// A high surrogate waits for the next unit; a second high, an unpaired low, or another unit after
// a held high each give U+FFFD. Example: D83D then DE00 join to 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
void WideDecoder::unit(std::uint32_t value, std::string& out) {
  const bool sixteen = unit_size(encoding_) == 2;
  if (sixteen && value >= 0xD800 && value <= 0xDBFF) {
    if (high_) append_utf8(out, kReplacement);
    high_ = static_cast<char32_t>(value);
    return;
  }
  if (sixteen && value >= 0xDC00 && value <= 0xDFFF) {
    if (!high_) {
      append_utf8(out, kReplacement);
      return;
    }
    const char32_t joined = 0x10000 + ((*high_ - 0xD800) << 10) + (value - 0xDC00);
    high_.reset();
    append_utf8(out, joined);
    return;
  }
  if (high_) {
    append_utf8(out, kReplacement);
    high_.reset();
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  append_utf8(out, value > 0x10FFFF || surrogate ? kReplacement : static_cast<char32_t>(value));
}

void WideDecoder::feed(std::string_view bytes, std::string& out) {
  const std::size_t size = unit_size(encoding_);
  // Leftover bytes are first topped up to one whole unit; a piece too short for that is only added
  // to them.
  if (!carry_.empty()) {
    const std::size_t take = std::min(size - carry_.size(), bytes.size());
    carry_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (carry_.size() < size) return;
    unit(read_unit(encoding_, reinterpret_cast<const unsigned char*>(carry_.data())), out);
    carry_.clear();
  }
  out.reserve(out.size() + bytes.size());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  for (; at + size <= bytes.size(); at += size) unit(read_unit(encoding_, data + at), out);
  // With UTF-32, a 6-byte piece decodes one unit and carries 2 bytes to the next call.
  carry_.assign(bytes.substr(at));
}

void WideDecoder::finish(std::string& out) {
  if (high_ || !carry_.empty()) append_utf8(out, kReplacement);
  high_.reset();
  carry_.clear();
}

// The mark itself is fed too, so the output begins with U+FEFF; nullopt means only that no mark
// was found.
std::optional<std::string> decode_wide_text(std::string_view bytes) {
  const auto encoding = wide_bom(bytes);
  if (!encoding) return std::nullopt;
  std::string out;
  WideDecoder decoder(*encoding);
  decoder.feed(bytes, out);
  decoder.finish(out);
  return out;
}

}  // namespace kestrane::util
