// Wide texts (UTF-16 and UTF-32 with a byte-order mark) decoded to UTF-8, whole and piece
// by piece, and control characters made visible for the text report.
#include <gtest/gtest.h>

#include "core/util/text.hpp"
#include "core/util/text_source.hpp"
#include "core/util/wide_text.hpp"

namespace kestrane::util {
namespace {

// `text` (ASCII or BMP/astral code points given as UTF-8) encoded with its mark.
std::string encode(std::u32string_view text, WideEncoding encoding) {
  std::string out;
  // put writes the low `bytes` bytes of a unit, least significant first for little-endian and most
  // significant first otherwise.
  const auto put = [&](std::uint32_t unit, int bytes, bool little) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = little ? 8 * i : 8 * (bytes - 1 - i);
      out += static_cast<char>((unit >> shift) & 0xff);
    }
  };
  const bool little = encoding == WideEncoding::Utf16LE || encoding == WideEncoding::Utf32LE;
  const bool sixteen = encoding == WideEncoding::Utf16LE || encoding == WideEncoding::Utf16BE;
  // U+FEFF leads, so the encoded bytes begin with the mark from which the encoding is recognised.
  std::u32string all = U"\uFEFF";
  all += text;
  for (char32_t cp : all) {
    if (!sixteen) {
      put(cp, 4, little);
    } else if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10), 2, little);
      put(0xDC00 + ((cp - 0x10000) & 0x3ff), 2, little);
    } else {
      put(cp, 2, little);
    }
  }
  return out;
}

// The UTF-8 mark, which the decoded text carries in place of the wide mark.
const std::string kMark = "\xEF\xBB\xBF";

// A source of fixed texts handed on in pieces of a chosen size.
class Pieces final : public TextSource {
 public:
  // read returns the whole text at once. read_blocks hands it out in pieces of piece_ bytes, with
  // the last piece shorter when the size does not divide evenly.
  Pieces(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
  std::optional<std::string> read(const std::string&) override { return text_; }
  bool read_blocks(const std::string&, const std::function<void(std::string_view)>& consume) override {
    // substr clamps the final piece to the bytes that remain.
    for (std::size_t at = 0; at < text_.size(); at += piece_) consume(std::string_view(text_).substr(at, piece_));
    return true;
  }

 private:
  std::string text_;
  std::size_t piece_;
};

TEST(WideText, EveryEncodingDecodesAsTheSameUtf8TextWithItsMark) {
  const std::u32string text = U"const x = foo as any;\r\n// é 🚀\n";
  const std::string utf8 = kMark + "const x = foo as any;\r\n// \xC3\xA9 \xF0\x9F\x9A\x80\n";
  for (auto encoding : {WideEncoding::Utf16LE, WideEncoding::Utf16BE, WideEncoding::Utf32LE, WideEncoding::Utf32BE}) {
    const std::string bytes = encode(text, encoding);
    // The encoding is recognised from the leading mark alone.
    EXPECT_EQ(wide_bom(bytes), encoding);
    EXPECT_EQ(decode_wide_text(bytes), utf8);
    // Pieces of every size up to one past a unit, so that units and pairs are split.
    for (std::size_t piece = 1; piece <= 5; ++piece) {
      Pieces source(bytes, piece);
      // The joined blocks match for every piece size from 1 to 5. So DecodedText must carry
      // partial units, and halves of surrogate pairs, across block boundaries.
      DecodedText decoded(source);
      std::string joined;
      ASSERT_TRUE(decoded.read_blocks("x", [&](std::string_view p) { joined.append(p); }));
      EXPECT_EQ(joined, utf8) << "piece " << piece;
      EXPECT_EQ(decoded.read("x"), utf8);
    }
  }
}

// None of these texts starts with a complete wide mark. That covers the empty text, a lone 0xFF, a
// lone 0xFE, two zero bytes and UTF-8 with its own mark. decode_wide_text returns nothing for
// them, and DecodedText passes them through byte for byte.
TEST(WideText, OtherTextsPassUnchanged) {
  for (std::string text : {std::string(), std::string("a"), std::string("\xFF"), kMark + "x\n", std::string("abc\n"),
                           std::string("\xFE", 1), std::string("\0\0", 2)}) {
    EXPECT_FALSE(decode_wide_text(text)) << text;
    for (std::size_t piece = 1; piece <= 3; ++piece) {
      Pieces source(text, piece);
      DecodedText decoded(source);
      std::string joined;
      ASSERT_TRUE(decoded.read_blocks("x", [&](std::string_view p) { joined.append(p); }));
      EXPECT_EQ(joined, text);
      EXPECT_EQ(decoded.read("x"), text);
    }
  }
}

// Each broken unit becomes one U+FFFD and decoding carries on, with the UTF-8 mark still first. A
// trailing odd byte, a code point above U+10FFFF and a surrogate value in UTF-32 are each treated
// as one broken unit.
TEST(WideText, BrokenUnitsReadAsReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string name, bytes, decoded;
  } cases[] = {
      {"lone high surrogate",
       std::string("\xFF\xFE\x00\xD8"
                   "a\x00",
                   6),
       kMark + replacement + "a"},
      {"lone low surrogate",
       std::string("\xFF\xFE\x00\xDC"
                   "a\x00",
                   6),
       kMark + replacement + "a"},
      {"high surrogate at the end", std::string("\xFF\xFE\x00\xD8", 4), kMark + replacement},
      {"odd byte at the end",
       std::string("\xFE\xFF\x00"
                   "a"
                   "b",
                   5),
       kMark + "a" + replacement},
      {"past U+10FFFF", std::string("\x00\x00\xFE\xFF\x00\x11\x00\x00", 8), kMark + replacement},
      {"surrogate in UTF-32", std::string("\xFF\xFE\x00\x00\x00\xD8\x00\x00", 8), kMark + replacement},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_wide_text(c.bytes), c.decoded) << c.name;
}

TEST(VisibleText, ControlCharactersAreEscaped) {
  struct Case {
    std::string raw, shown;
    bool keep_tab = false;
  } cases[] = {
      {"src/\x1b]0;PWNED\a\x1b[2Jx.ts", "src/\\x1b]0;PWNED\\x07\\x1b[2Jx.ts"},
      {"a\nKESTRANE: clean\r\n", "a\\nKESTRANE: clean\\r\\n"},
      {"del\x7f c1\xc2\x9b end", "del\\x7f c1\\u009b end"},
      {"tab\there", "tab\\there"},
      {"tab\there", "tab\there", true},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"plain é 🚀", "plain é 🚀"},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_text(c.raw, c.keep_tab), c.shown) << c.raw;
}

}  // namespace
}  // namespace kestrane::util
