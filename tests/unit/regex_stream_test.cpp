// Files larger than a window stream through the scan; the result must be the one a
// whole-file, line-by-line reading gives, whatever the sizes of the pieces read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "core/gate/regex_rules.hpp"
#include "core/regex/engine.hpp"
#include "core/regex/windows.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text_source.hpp"
#include "tests/support/map_content.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::regex {
namespace {

using test::MapContent;
using test::rule;

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    lines.emplace_back(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) return lines;
    pos = nl + 1;
  }
}

std::vector<std::string> windows_of(std::string_view text, std::size_t target, std::size_t block) {
  std::vector<std::string> windows;
  WindowCutter cutter(target, [&](std::string_view window, std::size_t end, bool last) {
    windows.push_back(std::string(window) + "@" + std::to_string(end) + (last ? "$" : ""));
  });
  for (std::size_t pos = 0; pos < text.size(); pos += block) cutter.feed(text.substr(pos, block));
  cutter.finish();
  return windows;
}

TEST(RegexWindows, CutsDependOnTheTextAlone) {
  const std::string text = "ab\ncdefgh\n\n\nijklmnopqrstu\nv\nw";
  const std::vector<std::string> expected = {"ab\ncdefgh\n@10", "\n\nijklmnopqrstu\n@26", "v\nw@29$"};
  for (std::size_t block : {1u, 2u, 3u, 7u, 64u}) EXPECT_EQ(windows_of(text, 4, block), expected) << block;
  EXPECT_EQ(windows_of("", 4, 1), std::vector<std::string>{"@0$"});
  EXPECT_EQ(windows_of("abcd\n", 4, 2), (std::vector<std::string>{"abcd\n@5", "@5$"}));
  EXPECT_EQ(windows_of("abc\n", 4, 3), std::vector<std::string>{"abc\n@4$"});
}

// Several windows, CRLF ends, runs of empty lines, undecodable bytes, a last line with
// and without a line feed: every rule hits the lines a plain line-by-line reading hits.
TEST(RegexRun, StreamingGivesTheLineByLineResult) {
  std::string text;
  for (int i = 0; i < 7000; ++i) {
    switch (i % 11) {
      case 0: text += "const x = y as any;\r\n"; break;
      case 3: text += std::string(i % 7, '\n'); break;
      case 5: text += i == 16 ? "  LOREM ipsum \xFF dolor\n" : "  LOREM ipsum dolor\n"; break;
      case 7: text += std::string(2000, 'a') + " x\n"; break;
      default: text += "let n = " + std::to_string(i) + ";\n";
    }
  }
  const std::vector<rules::Pattern> rules = {rule("any", R"(as any\b)"), rule("blank", "^$"),
                                             rule("x-end", R"(\sx$)"),   rule("lorem", "lorem ipsum", "i"),
                                             rule("fffd", R"(\uFFFD)"),  rule("digits", R"(^let n = \d+5;$)")};
  std::string decoded = text;
  decoded.replace(decoded.find('\xFF'), 1, "\xEF\xBF\xBD");
  for (const bool final_line_feed : {true, false}) {
    const std::string file = final_line_feed ? text : text.substr(0, text.size() - 1);
    std::vector<std::string> expected;
    const std::vector<std::string> lines =
        split_lines(final_line_feed ? decoded : decoded.substr(0, decoded.size() - 1));
    for (const auto& r : rules) {
      auto compiled = compile_rule_pattern(r.pattern, r.flags.value_or(""));
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (compiled->matches(lines[i])) expected.push_back(r.id + ":" + std::to_string(i + 1) + ":" + lines[i]);
    }
    ASSERT_GT(file.size(), 1u << 20);  // more than one window
    for (std::size_t block : {std::size_t{4093}, std::size_t{1} << 23}) {
      if (!final_line_feed && block > 4093) continue;
      MapContent content({{"a.ts", file}}, block);
      std::vector<std::string> notes;
      std::vector<std::string> found;
      for (const auto& v : run_regex_rules(rules, {"a.ts"}, CandidateMode::All, content, notes))
        found.push_back(v.ruleId + ":" + std::to_string(v.line) + ":" + v.lineText);
      EXPECT_EQ(found, expected) << "block " << block;
      EXPECT_TRUE(notes.empty());
    }
  }
}

// A working-tree file larger than a block is read in blocks, with the same result.
TEST(RegexRun, WorkingTreeFilesStreamFromDisk) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 200000; ++i) text += i % 50000 == 7 ? "a as any\n" : "okay okay\n";
  test::write_file(dir.path() / "big.ts", text);
  util::DirectoryFiles content(dir.path().string());
  std::vector<std::string> notes;
  std::vector<std::uint32_t> lines;
  for (const auto& v :
       run_regex_rules({rule("any", R"(as any\b)")}, {"big.ts", "gone.ts"}, CandidateMode::All, content, notes))
    lines.push_back(v.line);
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{8, 50008, 100008, 150008}));
}

// Working-tree files are read by one open each, their path joined as written when that
// is what the component-wise join gives: every way of naming a file, and everything that
// is not a readable regular file, reads as util::read_file reads it.
TEST(RegexRun, WorkingTreeFilesReadAsTheFileReaderReadsThem) {
  test::TempDir dir;
  const std::string block(util::kTextBlockBytes, 'x');
  test::write_file(dir.path() / "src/a.ts", "a\nb");
  test::write_file(dir.path() / "src/empty.ts", "");
  test::write_file(dir.path() / "src/block.ts", block);
  test::write_file(dir.path() / "src/over.ts", block + "\ny");
  ASSERT_EQ(::mkfifo((dir.path() / "src/fifo").c_str(), 0600), 0);
  const std::string absolute = (dir.path() / "src/a.ts").string();
  const std::vector<std::string> roots = {dir.path().string(), dir.path().string() + "/"};
  for (const std::string& root : roots) {
    util::DirectoryFiles content(root);
    for (const std::string& path :
         std::vector<std::string>{"src/a.ts", "./src/a.ts", "src//a.ts", "src/./a.ts", "src/../src/a.ts", absolute,
                                  "src/a.ts/", "src/a.ts/.", "src/empty.ts", "src/block.ts", "src/over.ts", "src",
                                  "src/", ".", "", "src/fifo", "src/gone.ts"}) {
      const auto expected = util::read_file(util::join(root, path));
      std::string got;
      const bool read = content.read_blocks(path, [&](std::string_view piece) { got += piece; });
      EXPECT_EQ(read, expected.has_value()) << root << " " << path;
      if (read && expected) {
        EXPECT_TRUE(got == *expected) << root << " " << path;
      }
    }
  }
}

}  // namespace
}  // namespace kestrane::regex
