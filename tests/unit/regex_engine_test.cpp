/*
 * Tests the regex side of rule checking. translate_pattern rewrites a rule pattern and its flags
 * into PCRE2 syntax, compile_rule_pattern builds it to match single lines, glob_matches and
 * scan_candidates pick the files a rule applies to, make_snippet shortens a line for display, and
 * run_regex_rules runs rules over candidate files read from a MapContent, giving violations. The
 * tables pin the dialect's meaning in PCRE2 terms, including Unicode classes, case folding and
 * surrogate pairs. The run tests pin output order, line splitting, spread thresholds, globs,
 * decoding of bad bytes and behaviour on broken or hostile input.
 */
#include "core/gate/regex_rules.hpp"
#include "core/regex/engine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ledger/line_hash.hpp"
#include "core/regex/scan.hpp"
#include "tests/support/map_content.hpp"

namespace kestrane::regex {
namespace {

using test::MapContent;
using test::rule;

// --- translation -----------------------------------------------------------------

struct TranslateCase {
  std::string pattern;
  std::string flags;
  // The exact PCRE2 text expected, compared as a string.
  std::string expected;
};

TEST(RegexTranslate, RewritesIntoPcre2Syntax) {
  const std::vector<TranslateCase> cases = {
      {R"([\w-])", "", "[0-9A-Za-z_-]"},
      {R"(\d+px)", "", "[0-9]+px"},
      {R"(\D\W\S)", "", "[^0-9][^0-9A-Za-z_][^\\t\\n\\r\\f\\x{0B} ]"},
      {R"(\s)", "", "[\\t\\n\\r\\f\\x{0B} ]"},
      {R"(\\d)", "", R"(\\d)"},             // escaped backslash, then a plain "d"
      {R"(\\\d)", "", R"(\\[0-9])"},        // escaped backslash, then \d
      {R"([]\d])", "", "[]0-9]"},           // leading "]" is literal; \d is still inside
      {R"([^]\d]\d)", "", "[^]0-9][0-9]"},  // the class closes at the second "]"
      {R"(\[\d\])", "", R"(\[[0-9]\])"},    // escaped brackets open no class
      {R"(\d\w\s\b)", "u", R"(\d\w\s\b)"},  // "u": engine's Unicode classes
      {R"(\d)", "giu", R"(\d)"},
      {R"(\u00e9)", "", R"(\x{E9})"},
      {R"(\u00E9\u0041)", "u", R"(\x{E9}\x{41})"},
      {R"(\uD83D\uDE80)", "", R"(\x{1F680})"},  // surrogate pair combined
      {R"(\uD83D)", "", R"(\uD83D)"},           // lone surrogate left for the engine to reject
      {R"(\uDE80\uD83D)", "", R"(\uDE80\uD83D)"},
      {R"(\u12)", "", R"(\u12)"},
      {R"([\u{1F300}-\u{1FAFF}])", "u", R"([\x{1F300}-\x{1FAFF}])"},
      {R"(\v)", "u", R"(\x{0B})"},  // the dialect's \v is one character
      {R"([[:alpha:]_])", "", "[A-Za-z_]"},
      {R"([[:digit:]\d])", "u", R"([0-9\d])"},
      {R"(\bKV\b)", "", R"(\bKV\b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_pattern(c.pattern, c.flags), c.expected) << c.pattern;
}

// --- matching --------------------------------------------------------------------

struct MatchCase {
  std::string pattern;
  std::string flags;
  std::string line;
  bool expected;
};

// A pattern that fails to compile records a failure here and returns false, so the case's own
// comparison also names it.
bool matches(const std::string& pattern, const std::string& flags, const std::string& line) {
  auto compiled = compile_rule_pattern(pattern, flags);
  EXPECT_TRUE(compiled.has_value()) << pattern << ": " << (compiled ? "" : compiled.error());
  return compiled && compiled->matches(line);
}

TEST(RegexMatch, FollowsTheDialect) {
  // Matches a .waitUntil read as a value: not after "?" and not followed, past spaces, by a call,
  // property access, index, comparison or closing parenthesis.
  const std::string waituntil = R"((?<!\?)\.waitUntil(?!\s*[(.?\[]|\s*===|\s*!==|\s*\)))";
  // Beyond the inline comments: "y" alone stays case-sensitive, "$" does not skip a trailing \r,
  // and \s without "u" holds \x0B but neither U+0085 nor U+2028.
  const std::vector<MatchCase> cases = {
      {R"(as any\b)", "", "foo as any; and", true},
      {R"(as any\b)", "", "foo as anyé", false},  // \b is Unicode-aware
      {R"(as any\b)", "", "foo as anything", false},
      {"lorem ipsum", "i", "Lorem Ipsum", true},
      {"lorem ipsum", "i", "LOREM IPſUM", true},  // Unicode case folding
      {"lorem ipsum", "", "Lorem Ipsum", false},
      {"Lorem", "gi", "LOREM", true},
      {"Lorem", "y", "LOREM", false},
      {"Lorem", "y", "Lorem", true},
      {R"(\d)", "", "\u0661", false},
      {R"(\d)", "u", "\u0661", true},
      {R"(\w)", "", "é", false},
      {R"(\w)", "u", "é", true},
      {R"(^\W$)", "", "é", true},
      {R"([\W])", "", "!", true},
      {R"([\W])", "", "a", false},
      {R"([\D])", "", "\u0661", true},
      {R"([\D])", "", "7", false},
      {R"(^\s$)", "", "\x0B", true},
      {R"(^\s$)", "", "\u0085", false},
      {R"(^\s$)", "", "\u2028", false},
      {R"(^[\s]$)", "", "\u2028", false},
      {R"(^[\s]$)", "", "\x0B", true},
      {R"(^[\S]$)", "", "\u2028", true},
      {R"(^\S$)", "", "\u00A0", true},
      {R"(^\s$)", "u", "\u2028", true},
      {R"(\v)", "", "\n", false},
      {R"(\u00e9)", "", "café", true},
      {R"(\uD83D\uDE80)", "", "go 🚀 now", true},
      {R"([\u{1F300}-\u{1FAFF}]|[\u{2600}-\u{26FF}]|[\u{2700}-\u{27BF}])", "u", "const label = \"🚀 Launch\";", true},
      {R"([\u{1F300}-\u{1FAFF}]|[\u{2600}-\u{26FF}]|[\u{2700}-\u{27BF}])", "u", "const arrow = \"->\";", false},
      {R"([[:alpha:]]+)", "", "é", false},  // POSIX classes are ASCII
      {"^$", "", "", true},
      {"x$", "", "x\r", false},
      {"x\\r$", "", "x\r", true},
      {"(a+)+$", "", std::string(40, 'a') + "b", false},  // backtracking limit: no match
      {waituntil, "", "const wu = cfCtx.waitUntil;", true},
      {waituntil, "", "ctx.waitUntil(promise);", false},
      {waituntil, "", "const ok = ctx?.waitUntil;", false},
      {waituntil, "", "if (ctx.waitUntil === undefined) {}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches(c.pattern, c.flags, c.line), c.expected) << c.pattern << " /" << c.flags << " on " << c.line;
}

TEST(RegexMatch, RejectsWhatTheEngineCannotCompile) {
  for (const char* pattern : {R"(\uD83D)", R"(\uDE80x)", "(unclosed", "[z-a]", R"(\u12)"}) {
    auto compiled = compile_rule_pattern(pattern, "");
    ASSERT_FALSE(compiled.has_value()) << pattern;
    EXPECT_FALSE(compiled.error().empty());
  }
}

// --- globs -----------------------------------------------------------------------

TEST(RegexGlob, MatchesWholePaths) {
  struct Case {
    std::string glob;
    std::string path;
    bool expected;
  };
  // Globs match the whole path; "." is literal, but "?", "(" and "|" keep their regex meaning.
  const std::vector<Case> cases = {
      {"**/tokens/**", "src/tokens/a.ts", true},
      {"**/tokens/**", "tokens/a.ts", true},  // "**/" may be empty
      {"**/tokens/**", "src/tokensx/a.ts", false},
      {"**/*.test.ts", "src/a.ts", false},
      {"**/*.test.ts", "src/a.test.ts", true},
      {"**/*.test.ts", "a.test.ts", true},
      {"**/*.stories.*", "ui/Button.stories.tsx", true},
      {"**/*.stories.*", "ui/stories/Button.tsx", false},
      {"**/tokens.css", "tokensXcss", false},  // "." is literal
      {"*.ts", "src/a.ts", false},             // "*" stays inside one component
      {"src/*.ts", "src/a.ts", true},
      {"src/**", "src/a/b/c.ts", true},
      {"colou?r.ts", "color.ts", true},  // "?" is a quantifier
      {"(a|b).ts", "(a|b).ts", true},
      {"(a|b).ts", "a.ts", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.path, {c.glob}), c.expected) << c.glob << " vs " << c.path;
  // An empty list matches nothing, and a path matching any one glob of a list matches the list.
  EXPECT_FALSE(glob_matches("a.ts", {}));
  EXPECT_TRUE(glob_matches("a.ts", {"*.js", "*.ts"}));
  EXPECT_FALSE(glob_matches("a.ts", {"?"}));  // does not compile: matches nothing
}

// The scan skips a glob's match when the path lacks the literals every match holds; its
// include and exclude decisions are those of glob_matches, for a commit's few paths and
// for a repository's many (whose globs run as machine code).
TEST(RegexGlob, TheScanDecidesAsGlobMatches) {
  // The list adds globs that do not compile, that start with a non-ASCII letter, or that hold
  // braces or brackets.
  const std::vector<std::string> globs = {"**/tokens/**", "**/*.test.ts", "**/*.stories.*", "**/tokens.css", "*.ts",
                                          "src/*.ts",     "src/**",       "colou?r.ts",     "(a|b).ts",      "?",
                                          "**/é*.ts",     "**/*.{ts}",    "[ab].ts",        "**/*"};
  std::vector<std::string> paths = {"src/tokens/a.ts",
                                    "tokens/a.ts",
                                    "src/tokensx/a.ts",
                                    "src/a.ts",
                                    "src/a.test.ts",
                                    "a.test.ts",
                                    "ui/Button.stories.tsx",
                                    "ui/stories/Button.tsx",
                                    "tokens.css",
                                    "tokensXcss",
                                    "color.ts",
                                    "colour.ts",
                                    "(a|b).ts",
                                    "a.ts",
                                    "src/éa.ts",
                                    "src/ea.ts",
                                    "x/É.ts",
                                    "x.{ts}",
                                    "[ab].ts",
                                    "b.ts"};
  // The first pass uses these 20 paths; the loop pads the list to 71, so the second pass runs with
  // the many candidates of a repository scan.
  const std::size_t few = paths.size();
  for (int i = 0; paths.size() <= 70; ++i) paths.push_back("filler/f" + std::to_string(i) + ".ts");
  std::map<std::string, std::string> files;
  // Every file holds "x", which the pattern matches, so whether a hit appears depends only on the
  // glob decision.
  for (const auto& path : paths) files[path] = "x";
  MapContent content(files);
  for (const std::size_t count : {few, paths.size()}) {
    const std::vector<std::string> candidates(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(count));
    for (const auto& glob : globs) {
      auto compiled = std::make_shared<const CompiledPattern>(*compile_rule_pattern("x", ""));
      // Rule 0 runs only where the glob includes a path and rule 1 only where it does not exclude
      // it, so their hits split the candidates between them.
      const std::vector<ScanRule> rules = {{"in", compiled, {glob}, {}}, {"out", compiled, {}, {glob}}};
      std::vector<std::string> notes;
      std::set<std::string> included, kept;
      for (const auto& hit : scan_candidates(rules, candidates, content, notes))
        (hit.rule == 0 ? included : kept).insert(hit.file);
      for (const auto& path : candidates) {
        // Both sets must agree with glob_matches path by path, for the few candidates and the
        // many.
        EXPECT_EQ(included.contains(path), glob_matches(path, {glob})) << glob << " vs " << path << ", " << count;
        EXPECT_EQ(kept.contains(path), !glob_matches(path, {glob})) << glob << " vs " << path << ", " << count;
      }
    }
  }
}

// --- snippet ---------------------------------------------------------------------

TEST(RegexSnippet, TrimsAndCutsAtNinetyUtf16Units) {
  // Leading blanks and tabs and the trailing \r are trimmed; 120 characters are cut to 90.
  EXPECT_EQ(make_snippet("  \tfoo as any;\r"), "foo as any;");
  EXPECT_EQ(make_snippet("   " + std::string(120, 'x') + "  "), std::string(90, 'x'));
  std::string rockets;
  // Each rocket is a surrogate pair, two UTF-16 units: 50 are 100 units, and the 45 that fill 90
  // are kept.
  for (int i = 0; i < 50; ++i) rockets += "🚀";
  std::string expected;
  for (int i = 0; i < 45; ++i) expected += "🚀";
  EXPECT_EQ(make_snippet(rockets), expected);
  // A pair that would cross the limit is left out whole.
  EXPECT_EQ(make_snippet(std::string(89, 'a') + "🚀b"), std::string(89, 'a'));
  EXPECT_EQ(make_snippet(std::string(89, 'a') + "éb"), std::string(89, 'a') + "é");
}

// --- running rules over files ----------------------------------------------------

using Files = std::map<std::string, std::string>;

// "file:line" of each violation, in output order.
std::vector<std::string> where(const std::vector<Violation>& violations) {
  std::vector<std::string> out;
  for (const auto& v : violations) out.push_back(v.ruleId + "@" + v.file + ":" + std::to_string(v.line));
  return out;
}

using Lines = std::vector<std::string>;

// The rules over ordinary files, which never run out of work allowance.
std::vector<Violation> scan(const std::vector<rules::Pattern>& rules, const std::vector<std::string>& candidates,
                            CandidateMode mode, util::TextSource& content) {
  // Any note fails the test, since none of these files is meant to hit a work allowance.
  std::vector<std::string> notes;
  auto found = run_regex_rules(rules, candidates, mode, content, notes);
  EXPECT_EQ(notes, Lines{});
  return found;
}

TEST(RegexRun, FillsTheViolationFromRuleAndLine) {
  auto r = rule("as-any-cast", R"(as any\b)");
  r.category = "convention";
  // The second line ends in two spaces and \r\n: lineText keeps the spaces and the \r, while the
  // snippet is trimmed.
  MapContent content(Files{{"src/a.ts", "let a = 1;\r\nconst x = foo as any;  \r\n"}});
  auto found = scan({r}, {"src/a.ts"}, CandidateMode::Staged, content);
  ASSERT_EQ(found.size(), 1u);
  const Violation& v = found[0];
  EXPECT_EQ(v.ruleId, "as-any-cast");
  EXPECT_EQ(v.severity, "high");
  EXPECT_EQ(v.category, "convention");
  EXPECT_EQ(v.file, "src/a.ts");
  EXPECT_EQ(v.lineText, "const x = foo as any;  \r");
  EXPECT_EQ(v.snippet, "const x = foo as any;");
  EXPECT_EQ(v.resolution, "fix it");
  EXPECT_EQ(v.engine, "regex");
  EXPECT_EQ(v.line, 2u);

  // A rule without a category gives an empty category rather than a failure.
  r.category.reset();
  found = scan({r}, {"src/a.ts"}, CandidateMode::Staged, content);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].category, "");
}

TEST(RegexRun, OrdersByRuleThenPathThenLine) {
  MapContent content(Files{
      {"b.ts", "as any\nok\nas any; as any\n"},
      {"a.ts", "lorem ipsum as any\n"},
      {"B.ts", "as any"},
  });
  auto found = scan({rule("any", R"(as any\b)"), rule("lorem", "LOREM", "i")}, {"b.ts", "a.ts", "B.ts"},
                    CandidateMode::All, content);
  EXPECT_EQ(where(found), (Lines{"any@B.ts:1", "any@a.ts:1", "any@b.ts:1", "any@b.ts:3", "lorem@a.ts:1"}));
}

TEST(RegexRun, SplitsLinesLikeTheFileHasThem) {
  MapContent content(Files{
      {"end.ts", "x\n"},
      {"none.ts", "x"},
      {"empty.ts", ""},
      {"spread.ts", "foo as\nany;\n"},
  });
  auto found = scan({rule("blank", "^$"), rule("any", R"(as any\b)")}, {"end.ts", "none.ts", "empty.ts", "spread.ts"},
                    CandidateMode::All, content);
  // A final "\n" leaves an empty last line, a file without one has none, an empty file is one
  // empty line, and no match spans a line break.
  EXPECT_EQ(where(found), (Lines{"blank@empty.ts:1", "blank@end.ts:2", "blank@spread.ts:3"}));
}

TEST(RegexRun, AppliesTheSpreadThreshold) {
  auto spread = rule("spread", "TODO");
  // A rule with minFiles reports only if it matches in at least that many distinct files, and then
  // reports every match.
  spread.minFiles = 3;
  MapContent two(Files{{"a.ts", "TODO"}, {"b.ts", "TODO\nTODO"}, {"c.ts", "done"}});
  EXPECT_TRUE(scan({spread}, {"a.ts", "b.ts", "c.ts"}, CandidateMode::All, two).empty());

  MapContent three(Files{{"c.ts", "TODO"}, {"a.ts", "TODO"}, {"b.ts", "TODO\nTODO"}});
  EXPECT_EQ(where(scan({spread}, {"c.ts", "b.ts", "a.ts"}, CandidateMode::All, three)),
            (Lines{"spread@a.ts:1", "spread@b.ts:1", "spread@b.ts:2", "spread@c.ts:1"}));

  // A duplicated path is one file, not two.
  EXPECT_TRUE(scan({spread}, {"a.ts", "a.ts", "b.ts"}, CandidateMode::All, three).empty());

  // In File mode a rule with a threshold of 2 or more is not run; others are.
  auto single = rule("single", "TODO");
  single.minFiles = 1;
  auto pair = rule("pair", "TODO");
  pair.minFiles = 2;
  // All three rules would see the match in a.ts; only single, with threshold 1, reports it.
  EXPECT_EQ(where(scan({spread, pair, single}, {"a.ts"}, CandidateMode::File, three)), (Lines{"single@a.ts:1"}));
}

TEST(RegexRun, RespectsIncludeAndExcludeGlobs) {
  auto tests_only = rule("tests-only", "x");
  tests_only.includeGlobs = std::vector<std::string>{"**/*.test.ts"};
  auto no_tokens = rule("no-tokens", "x");
  no_tokens.excludeGlobs = std::vector<std::string>{"**/tokens/**"};
  auto empty_include = rule("empty-include", "x");
  empty_include.includeGlobs = std::vector<std::string>{};
  MapContent content(Files{{"src/a.ts", "x"}, {"src/tokens/a.ts", "x"}, {"tokens/a.ts", "x"}, {"src/a.test.ts", "x"}});
  // An empty include list acts as no list: empty-include runs on every file but the test file.
  auto found = scan({tests_only, no_tokens, empty_include},
                    {"src/a.ts", "src/tokens/a.ts", "tokens/a.ts", "src/a.test.ts"}, CandidateMode::Staged, content);
  // A test file is judged only by rules that name the files they run on, after the others.
  EXPECT_EQ(where(found), (Lines{"no-tokens@src/a.ts:1", "empty-include@src/a.ts:1", "empty-include@src/tokens/a.ts:1",
                                 "empty-include@tokens/a.ts:1", "tests-only@src/a.test.ts:1"}));
}

TEST(RegexRun, SkipsWhatCannotBeReadOrCompiled) {
  MapContent content(Files{{"ok.ts", "as any"}});
  // The rule that fails to compile is dropped and the file that cannot be read is skipped, without
  // notes; the path listed twice gives one violation.
  auto found = scan({rule("broken", "(as any"), rule("any", R"(as any\b)")}, {"gone.ts", "ok.ts", "ok.ts"},
                    CandidateMode::Staged, content);
  EXPECT_EQ(where(found), (Lines{"any@ok.ts:1"}));
}

// Bytes that are not UTF-8 read as U+FFFD; they hide nothing else in the file, and the
// valid lines keep their exact text, so their identities do not move.
TEST(RegexRun, UndecodableBytesReadAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  MapContent content(Files{
      {"valid.ts", "const a = x as any;  \r\nlet n = 1;\n"},
      {"mixed.ts", "const a = x as any;  \r\n\xFF\xFE\nconst b = y as any; // \xC3\x28 \xC0\xAF\n\xE2\x82"},
  });
  auto found = scan({rule("any", R"(as any\b)"), rule("fffd", R"(\uFFFD)")}, {"mixed.ts", "valid.ts"},
                    CandidateMode::Staged, content);
  // Each bad byte or cut sequence becomes its own U+FFFD: "\xFF\xFE" gives two, "\xC0\xAF" two,
  // and the truncated "\xE2\x82" at the end of the file one.
  EXPECT_EQ(where(found), (Lines{"any@mixed.ts:1", "any@mixed.ts:3", "any@valid.ts:1", "fffd@mixed.ts:2",
                                 "fffd@mixed.ts:3", "fffd@mixed.ts:4"}));
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0].lineText, "const a = x as any;  \r");
  EXPECT_EQ(ledger::line_hash(found[0]), ledger::line_hash([&] {
              Violation v = found[2];
              v.file = "mixed.ts";
              return v;
            }()));
  EXPECT_EQ(found[1].lineText, "const b = y as any; // " + fffd + "( " + fffd + fffd);
  EXPECT_EQ(found[1].snippet, found[1].lineText);
  EXPECT_EQ(found[3].lineText, fffd + fffd);
  EXPECT_EQ(found[5].lineText, fffd);
}

TEST(RegexRun, OneViolationPerLineAndRule) {
  MapContent content(Files{{"a.ts", "as any; as any; as any"}});
  // Three matches on one line still give a single violation.
  EXPECT_EQ(scan({rule("any", "as any")}, {"a.ts"}, CandidateMode::File, content).size(), 1u);
}

// The scan skips lines that cannot hold a required literal; these lines hold the
// literal only under Unicode case folding, or not at all as plain bytes.
TEST(RegexRun, LiteralShortcutKeepsUnicodeSemantics) {
  MapContent content(Files{{"a.ts",
                            "LOREM IPſUM\n"  // long s folds to s
                            "\u212Aeep\n"    // Kelvin sign folds to k
                            "plain\n"
                            "const label = \"☀ sun\";\n"
                            "x = 'caf\u00e9'\n"}});
  // Every rule is expected to find its one line, so skipping lines by a required literal must drop
  // none of these.
  auto found = scan({rule("lorem", "lorem ipsum", "i"), rule("keep", "KEEP", "i"), rule("plain", "PLAIN", "i"),
                     rule("emoji", R"([\u{2600}-\u{26FF}])", "u"), rule("e-acute", R"(caf\u00e9)")},
                    {"a.ts"}, CandidateMode::Staged, content);
  EXPECT_EQ(where(found), (Lines{"lorem@a.ts:1", "keep@a.ts:2", "plain@a.ts:3", "emoji@a.ts:4", "e-acute@a.ts:5"}));
}

TEST(RegexRun, ManyFilesGiveTheSequentialResult) {
  Files files;
  std::vector<std::string> candidates;
  Lines expected;
  for (int i = 499; i >= 0; --i) {
    std::string path = "src/f" + std::to_string(i) + ".ts";
    candidates.push_back(path);
    files[path] = i % 3 == 0 ? "ok\nconst x = y as any;\n" : "ok\n";
  }
  // The std::map yields paths in byte order, the order the scan is expected to report; only
  // matching files are longer than the 3 bytes of "ok\n".
  for (const auto& [path, text] : files)
    if (text.size() > 3) expected.push_back("any@" + path + ":2");
  MapContent content(files);
  EXPECT_EQ(where(scan({rule("any", R"(as any\b)")}, candidates, CandidateMode::All, content)), expected);
}

TEST(RegexRun, LongLinesEndPromptly) {
  // One megabyte on a single line, against a pattern that backtracks catastrophically.
  MapContent content(Files{{"big.ts", std::string(1 << 20, 'a') + "b"}, {"small.ts", "aab\naa"}});
  // (a+)+$ over a megabyte is expected to end with no match on big.ts and no note, while "ab"
  // still finds its lines in both files.
  auto found = scan({rule("nested", "(a+)+$"), rule("b", "ab")}, {"big.ts", "small.ts"}, CandidateMode::All, content);
  EXPECT_EQ(where(found), (Lines{"nested@small.ts:2", "b@big.ts:1", "b@small.ts:1"}));
}

}  // namespace
}  // namespace kestrane::regex
