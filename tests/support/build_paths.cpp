/*
 * Resolves the binary and checkout paths once per process from compile-time definitions; a
 * non-empty KESTRANE_TEST_BINARY replaces the binary.
 */
#include "tests/support/build_paths.hpp"

#include <cstdlib>

namespace kestrane::test {

const std::string& binary_path() {
  static const std::string path = [] {
    const char* other = std::getenv("KESTRANE_TEST_BINARY");
    return other != nullptr && *other != '\0' ? std::string(other) : std::string(KESTRANE_BINARY);
  }();
  return path;
}

const std::string& source_dir() {
  static const std::string path = KESTRANE_SOURCE_DIR;
  return path;
}

}  // namespace kestrane::test
