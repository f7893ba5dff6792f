/*
 * Checks that hashing empty input gives the fixed lowercase hex digest.
 */
#include <gtest/gtest.h>
#include "core/util/hash.hpp"
TEST(Hash, Sha256OfEmpty) {
  EXPECT_EQ(kestrane::util::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
