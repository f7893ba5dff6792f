#include "tests/support/build_paths.hpp"

namespace kestrane::test {

const std::string& binary_path() {
  static const std::string path = KESTRANE_BINARY;
  return path;
}

const std::string& source_dir() {
  static const std::string path = KESTRANE_SOURCE_DIR;
  return path;
}

}  // namespace kestrane::test
