// JSON helpers: parsing with the three duplicate-key policies, the two writers, and the
// typed readers whose messages users see.
#include <gtest/gtest.h>

#include "core/util/json.hpp"

namespace kestrane::util {
namespace {

// The error, or a marker when there was none (so a failing check never reads an absent error).
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? "(no error)" : result.error();
}

// The value, failing the check when there is none.
template <typename T>
T value_of(const std::expected<T, std::string>& result) {
  EXPECT_TRUE(result) << result.error();
  // Falls back to a default T so the caller's comparison still runs after the failed check above.
  return result ? *result : T{};
}

// Every message starts "parse error at line L, column C", counted from 1, and an empty expected
// text checks only that prefix. "{} x" reports column 4, where the x sits. Trailing commas,
// missing commas, raw control characters and lone surrogates are all refused.
TEST(Json, ParseErrorsCarryThePositionWithoutTheLibraryTag) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input"},
      {"{} x",
       "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; "
       "expected end of input"},
      {"{\"a\": 1,}", ""},
      {"[1 2]", ""},
      {"\"a\x01z\"", ""},   // a raw control character inside a string
      {"\"\\ud800\"", ""},  // a lone surrogate
      {"{\"a\":\n tru}", "parse error at line 2, column 5"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_TRUE(parsed.error().starts_with("parse error at line ")) << parsed.error();
    EXPECT_TRUE(parsed.error().starts_with(c.error)) << parsed.error();
  }
  // Whitespace before and after the value, including CRLF, is accepted.
  auto spaced = parse_json(" \n\t{\"a\": [1, \"x\"]}\r\n ");
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_EQ(*spaced, Json::parse(R"({"a":[1,"x"]})"));
}

// Rejected refuses a repeated key in any object, RejectedBelowRoot only in objects below the root,
// and Allowed in none. Keys are tracked per object: siblings and nested objects each start their
// own set, and the root's set resumes once a nested object closes. So {"a":{"b":1},"a":2} still
// repeats a, while {"a":{"b":1},"b":2} does not.
TEST(Json, DuplicateKeyPolicies) {
  constexpr const char* kFine = "";
  struct Case {
    std::string text;
    std::string rejected, below_root;  // error under each policy; kFine when it parses
  } cases[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`", kFine},
      {R"({"o":{"k":1,"k":2}})", "duplicate field `k`", "duplicate field `k`"},
      {R"({"o":[{"k":1,"k":2}]})", "duplicate field `k`", "duplicate field `k`"},
      {R"({"x":{"k":1},"y":{"k":2}})", kFine, kFine},            // siblings have their own keys
      {R"({"o":{"k":{"k":1}}})", kFine, kFine},                  // so do nested objects
      {R"({"a":{"b":1},"a":2})", "duplicate field `a`", kFine},  // the root's keys resume after a nested object
      {R"({"o":{"a":{"x":1},"a":2}})", "duplicate field `a`", "duplicate field `a`"},
      {R"({"a":{"b":1},"b":2})", kFine, kFine},
  };
  for (const auto& c : cases) {
    auto allowed = parse_json(c.text, DuplicateKeys::Allowed);
    EXPECT_TRUE(allowed) << c.text;
    for (auto [policy, error] :
         {std::pair{DuplicateKeys::Rejected, c.rejected}, std::pair{DuplicateKeys::RejectedBelowRoot, c.below_root}}) {
      auto parsed = parse_json(c.text, policy);
      if (error.empty()) {
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        // When a rejecting policy accepts, it must give the same value as Allowed.
        EXPECT_EQ(*parsed, *allowed) << c.text;
      } else {
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), error) << c.text;
      }
    }
  }
  // With the default policy a repeated key parses, and the later value replaces the earlier.
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})")->at("a"), 2);  // the last one wins
}

// Both writers sort object keys. The pretty one indents by two spaces per level, writes empty
// containers as {} and [], and adds no final newline.
TEST(Json, WritersSortKeysAndDifferOnlyInLayout) {
  const Json value = Json::parse(R"({"b":[1,"x",true],"a":{"c":null,"d":1.5},"e":{},"f":[]})");
  EXPECT_EQ(dump_compact(value), R"({"a":{"c":null,"d":1.5},"b":[1,"x",true],"e":{},"f":[]})");
  EXPECT_EQ(dump_pretty(value),
            "{\n"
            "  \"a\": {\n"
            "    \"c\": null,\n"
            "    \"d\": 1.5\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    \"x\",\n"
            "    true\n"
            "  ],\n"
            "  \"e\": {},\n"
            "  \"f\": []\n"
            "}");
}

TEST(Json, StringsAreEscapedAndRoundTrip) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
      {"\"\\", R"("\"\\")"},
      {"a/b", R"("a/b")"},
      {"\x7f", "\"\x7f\""},
      {"é 🚀", "\"é 🚀\""},  // kept as UTF-8, not \u escapes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_compact(Json(c.text)), c.written) << c.written;
    EXPECT_EQ(dump_pretty(Json(c.text)), c.written) << c.written;
    auto back = parse_json(c.written);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, Json(c.text)) << c.written;
  }
  // Keys too, and bytes that are not UTF-8 become U+FFFD instead of failing the write.
  EXPECT_EQ(dump_compact(Json{{"\x02k", "a\xffz"}}), "{\"\\u0002k\":\"a\xEF\xBF\xBDz\"}");
  EXPECT_EQ(dump_pretty(Json("\xe2\x82")), "\"\xEF\xBF\xBD\"");
}

// describe tells integers from floating point by how the number was written, so 1.0 stays floating
// point with its ".0". The largest u64 is printed whole, strings appear JSON-quoted with their
// escapes, and arrays and objects are named without their contents.
TEST(Json, DescribeAndInvalidType) {
  struct Case {
    std::string json, described;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"3", "integer `3`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {R"("x\"y")", R"(string "x\"y")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(Json::parse(c.json)), c.described) << c.json;
  EXPECT_EQ(invalid_type(Json(3), "a string"), "invalid type: integer `3`, expected a string");
}

TEST(Json, TypedMemberReaders) {
  const Json doc = Json::parse(R"({
    "s": "text", "n": null, "i": 3, "neg": -1, "f": 2.0, "b": false,
    "list": ["a", "b"], "empty": [], "mixed": ["a", 1], "max": 4294967295, "over": 4294967296
  })");
  using Strings = std::vector<std::string>;

  // A missing key, or a document that is not an object, gives "missing field"; null counts as
  // present and of the wrong type.
  EXPECT_EQ(value_of(required_string(doc, "s")), "text");
  EXPECT_EQ(error_of(required_string(doc, "gone")), "missing field `gone`");
  EXPECT_EQ(error_of(required_string(doc, "n")), "invalid type: null, expected a string");
  EXPECT_EQ(error_of(required_string(doc, "i")), "invalid type: integer `3`, expected a string");
  EXPECT_EQ(error_of(required_string(Json::parse("[]"), "s")), "missing field `s`");

  // optional_string treats null like an absent key; only other wrong types are errors.
  EXPECT_EQ(value_of(optional_string(doc, "s")), std::optional<std::string>("text"));
  EXPECT_EQ(value_of(optional_string(doc, "gone")), std::optional<std::string>());
  EXPECT_EQ(value_of(optional_string(doc, "n")), std::optional<std::string>());
  EXPECT_EQ(error_of(optional_string(doc, "b")), "invalid type: boolean `false`, expected a string");

  // Lists follow the same null rule. A wrong element fails with that element's description, here
  // the 1 in "mixed".
  EXPECT_EQ(value_of(optional_string_list(doc, "list")), std::optional<Strings>(Strings{"a", "b"}));
  EXPECT_EQ(value_of(optional_string_list(doc, "empty")), std::optional<Strings>(Strings{}));
  EXPECT_EQ(value_of(optional_string_list(doc, "gone")), std::optional<Strings>());
  EXPECT_EQ(value_of(optional_string_list(doc, "n")), std::optional<Strings>());
  EXPECT_EQ(error_of(optional_string_list(doc, "s")), "invalid type: string \"text\", expected a sequence");
  EXPECT_EQ(error_of(optional_string_list(doc, "mixed")), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(value_of(string_list(doc.at("list"))), (Strings{"a", "b"}));
  EXPECT_EQ(error_of(string_list(doc)), "invalid type: map, expected a sequence");

  // optional_u32 accepts integers from 0 to 4294967295, whether stored signed or unsigned.
  // 4294967296, -1 and 2.0 are all refused, the last although it is whole.
  EXPECT_EQ(value_of(optional_u32(doc, "i")), std::optional<std::uint32_t>(3));
  EXPECT_EQ(value_of(optional_u32(doc, "max")), std::optional<std::uint32_t>(4294967295u));
  EXPECT_EQ(value_of(optional_u32(Json{{"k", 7}}, "k")),
            std::optional<std::uint32_t>(7));  // a signed integer that fits
  EXPECT_EQ(value_of(optional_u32(doc, "gone")), std::optional<std::uint32_t>());
  EXPECT_EQ(value_of(optional_u32(doc, "n")), std::optional<std::uint32_t>());
  EXPECT_EQ(error_of(optional_u32(doc, "over")), "invalid type: integer `4294967296`, expected u32");
  EXPECT_EQ(error_of(optional_u32(doc, "neg")), "invalid type: integer `-1`, expected u32");
  EXPECT_EQ(error_of(optional_u32(doc, "f")), "invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(error_of(optional_u32(doc, "s")), "invalid type: string \"text\", expected u32");
}

}  // namespace
}  // namespace kestrane::util
