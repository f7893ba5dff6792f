// The work allowances: a line whose matching would take more work than a line of its
// length is allowed counts as no match and is named in one warning per rule and file;
// a file whose allowance runs out is left unchecked from there, with a warning.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/gate/regex_rules.hpp"
#include "core/regex/budget.hpp"
#include "core/regex/engine.hpp"
#include "core/regex/run_budget.hpp"
#include "tests/support/map_content.hpp"
#include "tests/support/text.hpp"

namespace kestrane::regex {
namespace {

using test::MapContent;
using test::rule;

using test::repeat;

// From every start the look-ahead reads to the end of the line and back: quadratic work
// on a line of starts, which neither the backtracking limit nor the JIT's stack stops.
const std::string kQuadratic = R"(\bq\((?![^)]*v\())";

TEST(RegexBudget, TheBacktrackingLimitDoesNotBoundEveryShape) {
  auto compiled = compile_rule_pattern(kQuadratic, "");
  ASSERT_TRUE(compiled.has_value());
  const std::string hostile = repeat("q(v(", 1 << 14);
  EXPECT_EQ(compiled->match_line(hostile), LineMatch::GaveUp);
  EXPECT_FALSE(compiled->matches(hostile));
  // Linear work on a line of the same length fits, and so does the same shape on a
  // line short enough.
  EXPECT_EQ(compiled->match_line(hostile + "q(1)"), LineMatch::GaveUp);
  EXPECT_EQ(compiled->match_line("q(1) " + std::string(1 << 16, 'x')), LineMatch::Yes);
  EXPECT_EQ(compiled->match_line(repeat("q(v(", 64) + "q(1)"), LineMatch::Yes);
}

TEST(RegexBudget, GivingUpIsNamedOncePerRuleAndFile) {
  const std::string hostile = repeat("q(v(", 1 << 13);
  MapContent content({
      {"a.ts", "q(1)\n" + hostile + "\nq(2)\n" + hostile + "\n" + hostile + "\n"},
      {"b.ts", hostile + "\n"},
      {"c.ts", "q(3)\n"},
  });
  std::vector<std::string> notes;
  std::vector<std::string> found;
  for (const auto& v : run_regex_rules({rule("q", kQuadratic), rule("v", R"(v\(q\()")}, {"c.ts", "b.ts", "a.ts"},
                                       CandidateMode::All, content, notes))
    found.push_back(v.ruleId + "@" + v.file + ":" + std::to_string(v.line));
  EXPECT_EQ(found, (std::vector<std::string>{"q@a.ts:1", "q@a.ts:3", "q@c.ts:1", "v@a.ts:2", "v@a.ts:4", "v@a.ts:5",
                                             "v@b.ts:1"}));
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "rule q gave up on 3 lines of a.ts (the first is line 2): matching them needed more work than a "
                       "line is allowed, so they count as no match",
                       "rule q gave up on line 1 of b.ts: matching it needed more work than a line is allowed, so it "
                       "counts as no match",
                   }));
}

TEST(RegexBudget, AFileThatUsesUpItsAllowanceStopsThereWithAWarning) {
  // Each line costs about its own allowance, more than the file earns by its length:
  // the file's allowance runs out after some lines, and the rest goes unchecked.
  const std::string hostile = repeat("q(v(", 1 << 12);
  const std::size_t lines = 2 * kFileUnitsBase / line_allowance(hostile.size()) + 8;
  std::string text = "q(1) v(q(\n";
  for (std::size_t i = 0; i < lines; ++i) text += hostile + "\n";
  text += "q(2) v(q(\n";
  MapContent content({{"a.ts", text}, {"b.ts", "q(3)\n"}});
  std::vector<std::string> notes;
  std::vector<std::string> found;
  for (const auto& v : run_regex_rules({rule("q", kQuadratic), rule("v", R"(v\(q\()")}, {"a.ts", "b.ts"},
                                       CandidateMode::All, content, notes))
    found.push_back(v.ruleId + "@" + v.file + ":" + std::to_string(v.line));
  // The second rule never got to a.ts; the other file is checked as usual.
  EXPECT_EQ(found, (std::vector<std::string>{"q@a.ts:1", "q@b.ts:1"}));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].starts_with("rule q gave up on ")) << notes[0];
  EXPECT_TRUE(notes[1].starts_with("regex rules stopped on a.ts at line ")) << notes[1];
  EXPECT_TRUE(
      notes[1].ends_with(" (rule q): the file used up its matching work allowance; the rest of it is unchecked"))
      << notes[1];
}

// Files finish in any order on the workers; the run stops after the same file.
TEST(RegexBudget, TheRunStopsAfterTheSameFileWhateverOrderFilesFinishIn) {
  const std::uint64_t third = kRunUnitsBase / 3 + 1;
  const std::vector<std::vector<std::size_t>> orders = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 0, 4, 1, 5, 3}};
  for (const auto& order : orders) {
    RunBudget budget(6);
    for (std::size_t i : order) {
      // The first two files pay for their size with it; the third one crosses the line.
      budget.finished(i, i < 2 ? third + kRunUnitsPerByte * 1000 : third, i < 2 ? 1000 : 0);
    }
    EXPECT_FALSE(budget.open());
    EXPECT_EQ(budget.cut(), 3u);
  }
  RunBudget budget(6);
  for (std::size_t i : {5u, 4u, 3u}) budget.finished(i, 10 * kRunUnitsBase, 0);
  EXPECT_TRUE(budget.open());  // nothing before them has finished yet
  EXPECT_EQ(budget.cut(), 6u);
  budget.finished(0, 0, 0);
  budget.finished(1, 0, 0);
  budget.finished(2, 0, 0);
  EXPECT_FALSE(budget.open());
  EXPECT_EQ(budget.cut(), 4u);
}

}  // namespace
}  // namespace kestrane::regex
