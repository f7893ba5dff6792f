/*
 * Tests the ratchet that decides which current violations block against a baseline built from
 * earlier ones. at builds a regex violation whose snippet and text are the given line, baseline_of
 * turns a list of earlier violations into baseline entries with or without counts, and
 * blocking_lines maps the outcome's per-violation blocks flags back to line numbers. The tables
 * pin the rule per file and rule: while the count does not rise above the baseline's, edited and
 * moved lines pass; once it rises, the lines the baseline does not hold block and an excess entry
 * records the allowed and found counts. A file's rename history is asked for only when its count
 * rises.
 */
#include "core/ledger/ratchet.hpp"

#include <gtest/gtest.h>

#include "core/ledger/line_hash.hpp"

namespace kestrane::ledger {
namespace {

// Snippet and lineText are both the whole line, so two calls with the same text and rule differ
// only in their line number.
Violation at(std::string file, std::string line, int number, std::string rule = "as-any-cast") {
  Violation v;
  v.engine = "regex";
  v.ruleId = std::move(rule);
  v.file = std::move(file);
  v.line = number;
  v.snippet = line;
  v.lineText = line;
  return v;
}

// The baseline the violations of `before` make, counted or (as files written before counts
// were kept) not.
BaselineEntries baseline_of(const std::vector<Violation>& before, bool counted) {
  BaselineEntries entries = baseline_entries(before);
  if (!counted)
    for (auto& [hash, entry] : entries) entry.count = 0;
  return entries;
}

std::vector<int> blocking_lines(const RatchetOutcome& outcome, const std::vector<Violation>& after) {
  std::vector<int> lines;
  // blocks is indexed like the violations given to apply_ratchet, so after must be that same
  // vector.
  for (std::size_t i = 0; i < after.size(); ++i)
    if (outcome.blocks[i]) lines.push_back(after[i].line);
  return lines;
}

TEST(Ratchet, CountsPerFileAndRule) {
  const std::string g = "const g = globalThis as any;";
  const std::vector<Violation> two{at("src/a.ts", "const a = x as any;", 1), at("src/a.ts", "const b = y as any;", 2)};
  // Three identical lines, so only the count can tell a pasted fourth apart from them.
  const std::vector<Violation> three_same{at("src/a.ts", g, 1), at("src/a.ts", g, 2), at("src/a.ts", g, 3)};
  const struct {
    const char* name;
    std::vector<Violation> before;
    std::vector<Violation> after;
    bool counted;
    std::vector<int> blocking;  // lines
    // When above zero, exactly one excess entry is expected, with found one more than this.
    std::size_t expected;       // what the baseline allowed, when the count rose
  } cases[] = {
      {"unchanged", two, two, true, {}, 0},
      {"an edited baselined line",
       two,
       {at("src/a.ts", "const a = renamed as any;", 1), at("src/a.ts", "const b = y as any;", 2)},
       true,
       {},
       0},
      {"both baselined lines edited",
       two,
       {at("src/a.ts", "const a1 = x as any;", 1), at("src/a.ts", "const b1 = y as any;", 2)},
       true,
       {},
       0},
      {"a pasted duplicate of a baselined line",
       three_same,
       {at("src/a.ts", g, 1), at("src/a.ts", g, 2), at("src/a.ts", g, 3), at("src/a.ts", g, 4)},
       true,
       {4},
       3},
      {"a pasted duplicate against a baseline without counts",
       three_same,
       {at("src/a.ts", g, 1), at("src/a.ts", g, 2), at("src/a.ts", g, 3), at("src/a.ts", g, 4)},
       false,
       {},
       0},
      {"a line moved within the file",
       two,
       {at("src/a.ts", "const b = y as any;", 1), at("src/a.ts", "const a = x as any;", 9)},
       true,
       {},
       0},
      {"one of two identical lines removed, one added elsewhere in the file",
       {at("src/a.ts", g, 1), at("src/a.ts", g, 2)},
       {at("src/a.ts", g, 1), at("src/a.ts", g, 30)},
       true,
       {},
       0},
      {"one of two identical lines moved to another file",
       {at("src/a.ts", g, 1), at("src/a.ts", g, 2)},
       {at("src/a.ts", g, 1), at("src/b.ts", g, 5)},
       true,
       {5},
       0},
      {"a new line beside an edited one: the unknown lines are shown",
       two,
       {at("src/a.ts", "const a = edited as any;", 1), at("src/a.ts", "const b = y as any;", 2),
        at("src/a.ts", "const c = z as any;", 3)},
       true,
       {1, 3},
       2},
      {"another rule in the same file is its own count",
       two,
       {at("src/a.ts", "const a = x as any;", 1), at("src/a.ts", "// @ts-ignore", 2, "ts-ignore")},
       true,
       {2},
       0},
      {"an old baseline without counts keeps working", two, two, false, {}, 0},
      {"an old baseline without counts still blocks a new line",
       two,
       {at("src/a.ts", "const a = x as any;", 1), at("src/a.ts", "const b = y as any;", 2),
        at("src/a.ts", "const c = z as any;", 3)},
       false,
       {3},
       2},
  };
  for (const auto& c : cases) {
    const auto outcome = apply_ratchet(baseline_of(c.before, c.counted), c.after);
    EXPECT_EQ(blocking_lines(outcome, c.after), c.blocking) << c.name;
    // Each violation either blocks or counts as baselined.
    EXPECT_EQ(outcome.baselined, c.after.size() - c.blocking.size()) << c.name;
    if (c.expected > 0) {
      ASSERT_EQ(outcome.excess.size(), 1u) << c.name;
      EXPECT_EQ(outcome.excess[0].expected, c.expected) << c.name;
      EXPECT_EQ(outcome.excess[0].found, c.expected + 1) << c.name;
    } else {
      // A rise in a file with no baseline, as in the move to src/b.ts, may still yield an excess
      // entry, but only one that allowed nothing.
      for (const auto& excess : outcome.excess) EXPECT_EQ(excess.expected, 0u) << c.name;
    }
  }
}

TEST(Ratchet, RenamesAreFollowedOnlyWhenACountRises) {
  const std::vector<Violation> before{at("src/old.ts", "const a = x as any;", 1),
                                      at("src/old.ts", "const b = y as any;", 2)};
  const BaselineEntries entries = baseline_of(before, true);
  int asked = 0;
  // Returns the earlier paths of a file, only src/old.ts for src/new.ts, and counts each call in
  // asked.
  auto trail = [&](const std::string& file) {
    ++asked;
    return file == "src/new.ts" ? std::vector<std::string>{"src/old.ts"} : std::vector<std::string>{};
  };
  // Renamed, and one line edited: two violations, two counted under the old path.
  const std::vector<Violation> renamed{at("src/new.ts", "const a = changed as any;", 1),
                                       at("src/new.ts", "const b = y as any;", 2)};
  // src/new.ts has no entries of its own, so its count rises from zero and the trail is asked
  // once; under src/old.ts two are allowed and both pass, the edited one too.
  auto outcome = apply_ratchet(entries, renamed, trail);
  EXPECT_EQ(blocking_lines(outcome, renamed), std::vector<int>{});
  EXPECT_EQ(outcome.baselined, 2u);
  EXPECT_EQ(asked, 1);
  // Renamed with one more: the line the baseline does not hold under the old path blocks.
  std::vector<Violation> grown = renamed;
  grown.push_back(at("src/new.ts", "const c = z as any;", 3));
  outcome = apply_ratchet(entries, grown, trail);
  EXPECT_EQ(blocking_lines(outcome, grown), (std::vector<int>{1, 3}));
  ASSERT_EQ(outcome.excess.size(), 1u);
  EXPECT_EQ(outcome.excess[0].expected, 2u);
  // Within its own count, a file never asks for its history.
  asked = 0;
  outcome = apply_ratchet(entries, before, trail);
  EXPECT_EQ(outcome.baselined, 2u);
  EXPECT_EQ(asked, 0);
}

TEST(Ratchet, ExcessLine) {
  // The fields run path, rule, count found, count allowed, as the expected text shows.
  EXPECT_EQ(excess_line({"src/a.ts", "as-any-cast", 4, 3}),
            "as-any-cast in src/a.ts: 4 now, 3 in the baseline — shown: the line(s) it does not hold");
}

}  // namespace
}  // namespace kestrane::ledger
