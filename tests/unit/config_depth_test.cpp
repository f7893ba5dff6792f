// Configuration text the TOML parser cannot take safely: deep nesting (it recurses per
// table) and non-ASCII outside strings (its bare-key tables reach undefined behaviour).
// Both must end as a parse error, and text that only looks similar must still load.
#include <gtest/gtest.h>

#include "core/config.hpp"
#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

class ConfigText : public ::testing::Test {
 protected:
  TempRepo repo;
  const std::string path = repo.path(".kestrane/config.toml").string();

  std::expected<Config, std::string> load(const std::string& text) {
    repo.write_config(text);
    return load_config(path);
  }
};

TEST_F(ConfigText, DeepNestingIsAParseError) {
  const std::string prefix = "kestrane: parse config " + path + ": nesting deeper than 128 levels at line ";
  struct Case {
    std::string name, text, position;
  } cases[] = {
      {"dotted key under a table", "[checkers]\nx" + repeat(".a", 20000) + " = 1\n", "2, column 254"},
      {"dotted key at the top", "x" + repeat(".a", 1000000) + " = 1\n", "1, column 256"},
      {"table header", "[" + repeat("a.", 200) + "b]\n", "1, column 257"},
      {"array of tables header", "[[" + repeat("a.", 200) + "b]]\n", "1, column 258"},
      {"inline tables", "x = " + repeat("{a = ", 200) + "1" + repeat("}", 200) + "\n", "1, column 640"},
      {"arrays", "x = " + repeat("[", 200) + repeat("]", 200) + "\n", "1, column 132"},
      {"arrays over lines", "x = [\n" + repeat("[\n", 200) + "]\n", "128, column 1"},
      {"header, dotted key and inline values add up",
       "[" + repeat("a.", 49) + "b]\n" + repeat("c.", 50) + "d = [{" + repeat("e.", 30) + "f = 1}]\n", "2, column 158"},
  };
  for (const auto& c : cases) {
    auto config = load(c.text);
    ASSERT_FALSE(config) << c.name;
    EXPECT_EQ(config.error(), prefix + c.position) << c.name;
  }
}

TEST_F(ConfigText, NestingWithinTheLimitLoads) {
  auto config = load("[checkers.deep]\n" + repeat("a.", 100) + "b = [[1], {c = [2]}]\n");
  ASSERT_TRUE(config) << config.error();
  const util::Json* value = config->checkers.at("deep").get();
  for (int i = 0; i < 100; ++i) value = &value->at("a");
  EXPECT_EQ(value->at("b"), util::Json::parse(R"([[1], {"c": [2]}])"));

  // Brackets and dots inside strings and comments nest nothing.
  config = load("roots = [\"" + repeat("[{.", 500) + "\", '" + repeat("[", 500) + "']  # " + repeat("[", 500) +
                "\n[gate]\nfile = [\"\"\"\n" + repeat("{", 500) + "\"\"\"]\n");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->rootEntries[0], repeat("[{.", 500));
}

TEST_F(ConfigText, NonAsciiOutsideStringsIsAParseError) {
  const std::string prefix = "kestrane: parse config " + path + ": non-ASCII character ";
  const std::string rest = " outside a string or comment (a key that needs one is written in quotes) at line ";
  struct Case {
    std::string text, character, position;
  } cases[] = {
      {"a = 1\n\xc3\xa9 = 2\n", "U+00E9", "2, column 1"},
      {"a = \xc3\xa9\n", "U+00E9", "1, column 5"},
      {"[\xc3\xa9]\n", "U+00E9", "1, column 2"},
      {"a = 1\xc3\xa9\n", "U+00E9", "1, column 6"},
      {"a = [1, \xc2\xa0]\n", "U+00A0", "1, column 9"},
      {"a.\xe3\x80\x80 = 1\n", "U+3000", "1, column 3"},
      {"\xf0\x9f\x98\x80 = 1\n", "U+1F600", "1, column 1"},
      // The characters before it sit inside the string, so the column counts them as one each.
      {"a = \"\xc3\xa9\" \xc3\xa9\n", "U+00E9", "1, column 9"},
      // A multi-line string may end in up to two quotes of its own content.
      {"a = '''x''''\n\xc3\xa9 = 1\n", "U+00E9", "2, column 1"},
      {"a = \"\"\"x\\\"\"\"\"\"\n\xc3\xa9 = 1\n", "U+00E9", "2, column 1"},
      // A quote inside a bare value starts no string for the parser.
      {"a = 1.5'\xc3\xa9'\n", "U+00E9", "1, column 9"},
  };
  for (const auto& c : cases) {
    auto config = load(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), prefix + c.character + rest + c.position) << c.text;
  }
}

// What follows a backslash in a multi-line basic string goes through the same faulty
// character tables: a line-ending backslash skips white space and line breaks up to it.
TEST_F(ConfigText, NonAsciiRightAfterABackslashInAMultiLineStringIsAParseError) {
  const std::string prefix = "kestrane: parse config " + path +
                             ": non-ASCII character U+00E9 right after a backslash in a multi-line string at line ";
  struct Case {
    std::string text, position;
  } cases[] = {
      {"a = \"\"\"\\\xc3\xa9\"\"\"\n", "1, column 9"},
      {"a = \"\"\"\\  \t\xc3\xa9\"\"\"\n", "1, column 12"},
      {"a = \"\"\"x\\\n\n   \xc3\xa9\"\"\"\n", "3, column 4"},
  };
  for (const auto& c : cases) {
    auto config = load(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), prefix + c.position) << c.text;
  }
  auto config = load("roots = [\"\"\"\\\n  x\xc3\xa9\"\"\", '''\\\xc3\xa9''', \"\\\"\xc3\xa9\"]\n");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->roots, (std::vector<std::string>{"x\xc3\xa9", "\\\xc3\xa9", "\"\xc3\xa9"}));
}

// A header whose key does not start right after its brackets trips an internal assert of
// the parser; it is a parse error like any other.
TEST_F(ConfigText, HeaderWithoutAKeyIsAParseError) {
  const std::string prefix = "kestrane: parse config " + path + ": ";
  struct Case {
    std::string text, message;
  } cases[] = {
      {"[,]\n", "expected a key in the table header, saw ',' at line 1, column 2"},
      {"[ #]\n", "expected a key in the table header, saw '#' at line 1, column 3"},
      {"[[.a]]\n", "expected a key in the table header, saw '.' at line 1, column 3"},
      {"[[[a]]]\n", "expected a key in the table header, saw '[' at line 1, column 3"},
      {"[\n", "expected a key in the table header, saw U+000A at line 1, column 2"},
  };
  for (const auto& c : cases) {
    auto config = load(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), prefix + c.message) << c.text;
  }
  for (const std::string text : {"[ gate ]\n", "[ \"gate\" ]\n", "[[ other ]]\n", "[gate]\nfile = [ ]\n"}) {
    auto config = load(text);
    EXPECT_TRUE(config) << text << " -> " << config.error();
  }
  // Malformed values past the header: the parser's own errors, in a debug build too.
  for (const std::string text : {"a = [}\n", "1 = [}}[[\n"}) {
    auto config = load(text);
    ASSERT_FALSE(config) << text;
    EXPECT_TRUE(config.error().starts_with(prefix)) << config.error();
  }
}

TEST_F(ConfigText, NonAsciiInStringsAndCommentsLoads) {
  struct Case {
    std::string text, root;
  } cases[] = {
      {"roots = [\"\xc3\xa9\"]\n", "\xc3\xa9"},
      {"roots = ['\xc3\xa9']\n", "\xc3\xa9"},
      {"roots = [\"\\\"\xc3\xa9\"]\n", "\"\xc3\xa9"},
      {"roots = [\"\"\"\n\xc3\xa9\n\"\"\"]\n", "\xc3\xa9\n"},
      {"roots = ['''\xc3\xa9'''']\n", "\xc3\xa9'"},
      {"roots = [\"\"\"a\\\"\"\"\xc3\xa9\"\"\"]\n", "a\"\"\"\xc3\xa9"},
      {"# \xc3\xa9\nroots = [\"a\"] # \xe2\x80\xa8\n", "a"},
      {"\xef\xbb\xbfroots = [\"a\"]\n", "a"},
      {"[checkers.\"\xc3\xa9\"]\n\"\xc3\xa9\".\"\xc3\xa9\" = 1\n", "src"},
  };
  for (const auto& c : cases) {
    auto config = load(c.text);
    ASSERT_TRUE(config) << c.text << " -> " << config.error();
    EXPECT_EQ(config->roots, std::vector<std::string>{c.root}) << c.text;
  }
}

}  // namespace
}  // namespace kestrane::test
