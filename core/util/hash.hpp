#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrane::util {

// `bytes` as lower-case hexadecimal digits.
std::string hex_digits(const unsigned char* bytes, std::size_t length);

// Lower-case hexadecimal digests of the given bytes.
std::string sha1_hex(std::string_view bytes);
// The digest of `head` followed by `body`, without joining them.
std::string sha1_hex(std::string_view head, std::string_view body);
// The same digest, raw.
std::array<unsigned char, 20> sha1_digest(std::string_view head, std::string_view body);
std::string sha256_hex(std::string_view bytes);

}  // namespace kestrane::util
