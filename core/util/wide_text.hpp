#pragma once
// Text written in UTF-16 or UTF-32 with a byte-order mark, as compilers accept it, turned
// into the UTF-8 every engine reads. Without such a mark, bytes are left as they are.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::util {

enum class WideEncoding { Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The encoding the first bytes of a text announce; nullopt for none (UTF-8, with or
// without its own mark, or anything else). Four bytes tell UTF-32LE from UTF-16LE; with
// fewer, FF FE is taken as UTF-16LE.
std::optional<WideEncoding> wide_bom(std::string_view head);

// Decodes a wide text given piece by piece (pieces may split a unit anywhere) into UTF-8.
// The mark itself becomes UTF-8's mark (EF BB BF), so that lines, columns and line hashes
// are those of the same text saved as UTF-8 with a mark. A lone surrogate, a value past
// U+10FFFF and a cut unit at the end each read as U+FFFD.
class WideDecoder {
 public:
  explicit WideDecoder(WideEncoding encoding) : encoding_(encoding) {}
  void feed(std::string_view bytes, std::string& out);
  // Flushes what is left at the end of the text.
  void finish(std::string& out);

 private:
  void unit(std::uint32_t value, std::string& out);
  WideEncoding encoding_;
  std::string carry_;             // bytes of a unit not complete yet
  std::optional<char32_t> high_;  // a high surrogate waiting for its pair
};

// `bytes` decoded when they begin with a wide byte-order mark; nullopt otherwise.
std::optional<std::string> decode_wide_text(std::string_view bytes);

}  // namespace kestrane::util
