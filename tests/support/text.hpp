#pragma once
// Small text builders the tests share.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::test {

inline bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

// `piece` written `times` times in a row.
inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace kestrane::test
