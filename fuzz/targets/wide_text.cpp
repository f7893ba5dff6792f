// Sources in UTF-16 or UTF-32 with a byte-order mark, decoded before any rule reads them:
// whole and piece by piece (cut anywhere) the result is the same valid UTF-8.
#include <functional>
#include <optional>
#include <string>

#include "core/util/text.hpp"
#include "core/util/text_source.hpp"
#include "core/util/wide_text.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {
namespace {

// The input handed on in pieces whose sizes come from its own bytes.
class Pieces final : public util::TextSource {
 public:
  explicit Pieces(std::string_view text) : text_(text) {}
  std::optional<std::string> read(const std::string&) override { return std::string(text_); }
  bool read_blocks(const std::string&, const std::function<void(std::string_view)>& consume) override {
    std::size_t at = 0;
    while (at < text_.size()) {
      const std::size_t piece = 1 + static_cast<unsigned char>(text_[at]) % 7;
      consume(text_.substr(at, piece));
      at += piece;
    }
    return true;
  }

 private:
  std::string_view text_;
};

}  // namespace

int wide_text(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  const std::optional<std::string> whole = util::decode_wide_text(text);
  require(whole.has_value() == util::wide_bom(text).has_value(), "decoded without a mark, or not with one");
  if (whole) require(util::is_valid_utf8(*whole), "decoded text that is not UTF-8");
  Pieces pieces(text);
  util::DecodedText decoded(pieces);
  std::string joined;
  require(decoded.read_blocks("x", [&](std::string_view piece) { joined.append(piece); }), "a read that failed");
  require(joined == whole.value_or(std::string(text)), "pieces decoded differently from the whole");
  return 0;
}

}  // namespace kestrane::fuzz
