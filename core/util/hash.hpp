#pragma once
#include <string>
#include <string_view>

namespace kestrane::util {

// Lower-case hexadecimal digests of the given bytes.
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace kestrane::util
