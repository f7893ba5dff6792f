#pragma once
// Where the tests find the built binary and the checkout. Only build_paths.cpp is told
// them, so that every other test object stays the same in any checkout or build tree
// (and the compile cache serves clones in other directories).
#include <string>

namespace kestrane::test {

// The kestrane binary this test build drives; KESTRANE_TEST_BINARY names another one
// (scripts/package-test runs the end-to-end tests against the portable build with it, and
// KESTRANE_PACKAGE_ROOT set to the checkout, which that binary cannot know).
const std::string& binary_path();
// The checkout the tests were built from (node_modules, fixtures, the launcher).
const std::string& source_dir();

}  // namespace kestrane::test
