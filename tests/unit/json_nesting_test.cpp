// Every JSON reader goes through parse_json, which refuses documents nested deep enough
// to exhaust a stack in the code that later walks, copies or writes them.
#include <gtest/gtest.h>

#include "core/util/json.hpp"
#include "tests/support/text.hpp"

namespace kestrane::util {
namespace {

using test::repeat;

TEST(JsonNesting, DeeperThanTheLimitIsAnError) {
  struct Case {
    std::string name, text, position;
  } cases[] = {
      {"arrays", repeat("[", 1000000) + repeat("]", 1000000), "line 1, column 513"},
      {"objects", repeat("{\"a\":", 513) + "1" + repeat("}", 513), "line 1, column 2561"},
      {"mixed, over lines", "{\"a\": [\n" + repeat("{\"b\": [\n", 300) + "]", "line 257, column 1"},
      {"unclosed", repeat("[", 513), "line 1, column 513"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(nests_too_deep(c.text)) << c.name;
    // The depth error and its position are the same under either duplicate-key policy.
    for (auto duplicates : {DuplicateKeys::Allowed, DuplicateKeys::Rejected}) {
      auto parsed = parse_json(c.text, duplicates);
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_EQ(parsed.error(), "parse error at " + c.position + ": nesting deeper than 512 levels") << c.name;
    }
  }
}

// Depth counts open containers only. Brackets inside strings are ignored, and each [[]] sibling
// closes before the next opens, so depth never passes 3.
TEST(JsonNesting, WithinTheLimitAndBracketsInStringsParse) {
  struct Case {
    std::string name, text;
  } cases[] = {
      {"512 arrays", repeat("[", 512) + repeat("]", 512)},
      {"brackets in a string", "[\"" + repeat("[{", 1000) + "\"]"},
      {"escaped quotes keep the string open", "[\"\\\"" + repeat("[", 1000) + "\\\\\", 1]"},
      {"siblings do not add up", "[" + repeat("[[]],", 1000) + "[]]"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    EXPECT_TRUE(parsed) << c.name << ": " << parsed.error();
    EXPECT_FALSE(nests_too_deep(c.text)) << c.name;
  }
  EXPECT_EQ(parse_json("[\"\\\"" + repeat("[", 1000) + "\\\\\", 1]")->at(1), 1);
}

}  // namespace
}  // namespace kestrane::util
