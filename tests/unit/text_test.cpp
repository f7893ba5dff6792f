/*
 * Covers the text helpers: UTF-8 checking and lossy decoding, trimming, UTF-16 and code-point
 * counting and cutting, component-wise path joining and prefix stripping, line splitting and
 * reading leading digits.
 */
#include <gtest/gtest.h>

#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::util {
namespace {

TEST(Text, Utf8ValidationAndLossyDecoding) {
  EXPECT_TRUE(is_valid_utf8("plain é 🚀"));
  // Each input breaks a different UTF-8 rule.
  for (std::string_view bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
  EXPECT_EQ(lossy_utf8("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(lossy_utf8("\xe2\x82"), "\xEF\xBF\xBD");  // one truncated sequence, one replacement
}

TEST(Text, TrimCountAndCut) {
  EXPECT_EQ(trim("\t  x y \r\n"), "x y");
  EXPECT_EQ(trim("\xC2\xA0x\xE2\x80\xA8"), "x");  // U+00A0 and U+2028 are white space
  EXPECT_EQ(trim("\xC9"), "\xC9");                // a truncated sequence never reads past the end
  // "a" is 1 unit, the rocket is a surrogate pair (2) and "é" is 1, giving 4.
  EXPECT_EQ(count_utf16_units("a🚀é"), 4u);
  // A cut at 3 would land inside the second pair, so only the first rocket is kept.
  EXPECT_EQ(cut_utf16("🚀🚀", 3), "🚀");  // a pair is never split
  EXPECT_EQ(cut_code_points("héllo", 2), "hé");
}

TEST(Paths, ComponentWiseJoinAndStrip) {
  namespace fs = std::filesystem;
  EXPECT_EQ(join("/repo", "./src"), fs::path("/repo/src"));
  // An absolute second part replaces the base, as std::filesystem's operator/ does.
  EXPECT_EQ(join("/repo", "/abs/x"), fs::path("/abs/x"));
  EXPECT_EQ(strip_prefix("/repo/src/a.ts", "/repo"), fs::path("src/a.ts"));
  EXPECT_EQ(strip_prefix("/repo/./src/a.ts", "/repo"), fs::path("src/a.ts"));
  // Matching is per component, so "/repo" is not a prefix of "/repo2/x".
  EXPECT_FALSE(strip_prefix("/repo2/x", "/repo"));
  EXPECT_EQ(last_component("/home/me/proj"), "proj");
  EXPECT_FALSE(last_component("/"));
}

TEST(Text, SplitLinesAndDigits) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(util::split_lines(""), Lines{});
  EXPECT_EQ(util::split_lines("a\n"), Lines{"a"});
  // "\r\n" ends a line like "\n", but only one trailing "\r" is stripped, so "b\r\r" gives "b\r".
  EXPECT_EQ(util::split_lines("a\r\n\nb\r\r"), (Lines{"a", "", "b\r"}));

  std::string_view rest = "42:7";
  EXPECT_EQ(util::take_digits(rest), "42");
  EXPECT_EQ(rest, ":7");
  // When no digit leads, the result is nullopt and rest is left unconsumed.
  EXPECT_EQ(util::take_digits(rest), std::nullopt);
  EXPECT_EQ(rest, ":7");
}

}  // namespace
}  // namespace kestrane::util
