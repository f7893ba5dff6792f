// Structural engine: reading ast-grep's output, merging into a gate run, and the
// run itself against scripted stand-ins for the program (the real program is
// exercised in tests/e2e/structural_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "core/structural/ast_grep.hpp"
#include "core/structural/ast_grep_output.hpp"
#include "core/structural/ast_grep_tree.hpp"
#include "tests/support/map_content.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::structural {
namespace {

using test::MapContent;
namespace fs = std::filesystem;

// Summary text ast-grep prints on stderr when it found error-level diagnostics. Its presence
// anywhere in stderr keeps the whole of stderr out of the messages.
constexpr std::string_view kSummary =
    "Error: 2 error(s) found in code.\nHelp: Scan succeeded and found error level diagnostics in the codebase.\n";

// Wraps one match object in an array, with empty stderr and exit status, so each case reads
// exactly one match.
ScanReading read_one(const std::string& match) { return read_scan_output("[" + match + "]", "", ""); }

// Uses lstat, so a symlink's own bits are read, not its target's. Keeps the permission and special
// bits (07777) and returns 0 when the entry cannot be stat'ed.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Every entry below `dir`, relative, with its permission bits: "700 src".
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  // Iteration order of recursive_directory_iterator is unspecified, hence the sort before
  // returning.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    char mode[8];
    // Octal, so the bits read as "600" or "700".
    std::snprintf(mode, sizeof mode, "%o", mode_of(entry.path()));
    out.push_back(std::string(mode) + " " + fs::relative(entry.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One match object and the Violation fields and messages expected from it.
struct ConversionCase {
  const char* name;
  std::string match;
  std::string ruleId, severity, category, resolution;
  std::uint32_t line;
  std::vector<std::string> messages;
};

TEST(AstGrepOutput, ConvertsMatchFields) {
  const std::string warn = R"("ruleId":"r","severity":"warning","message":"msg")";
  const std::vector<ConversionCase> cases = {
      {"note decides every field",
       R"({"ruleId":"r","severity":"warning","message":"m","range":{"start":{"line":41}},)"
       R"("note":"{\"severity\":\"critical\",\"category\":\"security\",\"resolution\":\"fix\"}"})",
       "r",
       "critical",
       "security",
       "fix",
       42,
       {}},
      {"warning without note is medium", "{" + warn + "}", "r", "medium", "convention", "msg", 1, {}},
      {"null note reads as {}", "{" + warn + R"(,"note":null})", "r", "medium", "convention", "msg", 1, {}},
      {"error without note is high", R"({"ruleId":"r","severity":"error"})", "r", "high", "convention", "", 1, {}},
      {"info and hint are medium", R"({"ruleId":"r","severity":"hint"})", "r", "medium", "convention", "", 1, {}},
      {"note that is not an object",
       "{" + warn + R"(,"severity":"error","note":"\"high\""})",
       "r",
       "high",
       "convention",
       "msg",
       1,
       {}},
      {"note that does not parse",
       "{" + warn + R"(,"note":"{severity: high}"})",
       "r",
       "medium",
       "convention",
       "msg",
       1,
       {"rule r: note is not valid JSON"}},
      {"missing ruleId",
       R"({"note":"nope"})",
       "unknown",
       "medium",
       "convention",
       "",
       1,
       {"rule unknown: note is not valid JSON"}},
      {"line 0 is line 1", "{" + warn + R"(,"range":{"start":{"line":0}}})", "r", "medium", "convention", "msg", 1, {}},
      {"negative line", "{" + warn + R"(,"range":{"start":{"line":-3}}})", "r", "medium", "convention", "msg", 1, {}},
      {"fractional line",
       "{" + warn + R"(,"range":{"start":{"line":2.5}}})",
       "r",
       "medium",
       "convention",
       "msg",
       1,
       {}},
      {"line as text", "{" + warn + R"(,"range":{"start":{"line":"7"}}})", "r", "medium", "convention", "msg", 1, {}},
      {"start not an object", "{" + warn + R"(,"range":{"start":[7]}})", "r", "medium", "convention", "msg", 1, {}},
  };
  // SCOPED_TRACE labels every failure inside the loop with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScanReading reading = read_one(c.match);
    ASSERT_EQ(reading.violations.size(), 1u);
    const Violation& v = reading.violations[0];
    EXPECT_EQ(v.ruleId, c.ruleId);
    EXPECT_EQ(v.severity, c.severity);
    EXPECT_EQ(v.category, c.category);
    EXPECT_EQ(v.resolution, c.resolution);
    EXPECT_EQ(v.line, c.line);
    // Every match read from this output is tagged with the engine "ast".
    EXPECT_EQ(v.engine, "ast");
    EXPECT_EQ(reading.messages, c.messages);
  }
}

// lineText is the text up to the first '\n', so a '\r' before it stays. The snippet is the trimmed
// line cut to 90 code points: of 60 x and 60 y, the first 30 y survive.
TEST(AstGrepOutput, LineTextIsTheFirstLineAndSnippetCountsCodePoints) {
  const std::string long_line = "  " + std::string(60, 'x') + std::string(60, 'y') + "  ";
  ScanReading reading = read_one(R"({"ruleId":"a","file":"src/a.tsx","lines":")" + long_line + R"(\r\nsecond"})");
  ASSERT_EQ(reading.violations.size(), 1u);
  EXPECT_EQ(reading.violations[0].file, "src/a.tsx");
  EXPECT_EQ(reading.violations[0].lineText, long_line + "\r");
  EXPECT_EQ(reading.violations[0].snippet, std::string(60, 'x') + std::string(30, 'y'));

  // 100 two-byte characters: 90 characters survive, not 90 bytes.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "é";
  reading = read_one(R"({"ruleId":"a","lines":")" + accents + R"("})");
  // 90 "é" of two bytes each give 180 bytes, so no character is split. A match with no "file" gets
  // an empty file.
  EXPECT_EQ(reading.violations[0].snippet.size(), 180u);
  EXPECT_EQ(reading.violations[0].file, "");
}

// Whitespace around the array is accepted. Numbers, strings and null among the elements are
// dropped without a message, and object order is kept.
TEST(AstGrepOutput, KeepsOrderAndSkipsNonObjects) {
  ScanReading reading = read_scan_output(R"(  [{"ruleId":"b"}, 3, "x", null, {"ruleId":"a"}]  )", "", "");
  ASSERT_EQ(reading.violations.size(), 2u);
  EXPECT_EQ(reading.violations[0].ruleId, "b");
  EXPECT_EQ(reading.violations[1].ruleId, "a");
  EXPECT_TRUE(reading.messages.empty());
}

// Output that is empty or only whitespace is reported with the exit status in parentheses.
// Truncated or non-JSON output is reported as a parse error, and a lone object as not an array.
// Each case yields exactly one message and no violations.
TEST(AstGrepOutput, MalformedOutputGivesOneMessage) {
  struct Case {
    std::string out, status, prefix;
  };
  const std::vector<Case> cases = {
      {"", "exit status 8", "ast-grep JSON parse error: ast-grep printed no output (exit status 8)"},
      {" \n\t", "killed by signal 9 (SIGKILL)", "ast-grep JSON parse error: ast-grep printed no output (killed by"},
      {"[{\"ruleId\":", "exit status 0", "ast-grep JSON parse error: "},
      {"Segmentation fault", "exit status 0", "ast-grep JSON parse error: "},
      {"{\"ruleId\":\"a\"}", "exit status 0", "ast-grep output was not an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    ScanReading reading = read_scan_output(c.out, "", c.status);
    EXPECT_TRUE(reading.violations.empty());
    ASSERT_EQ(reading.messages.size(), 1u);
    EXPECT_TRUE(reading.messages[0].starts_with(c.prefix)) << reading.messages[0];
  }
}

TEST(AstGrepOutput, StderrIsReportedOnlyForRealErrors) {
  const std::string missing = "ERROR: src/missing.ts: No such file or directory (os error 2)\n";
  const std::string postinstall = "[warn] postinstall script did not run; falling back to runtime binary resolution.\n";
  struct Case {
    std::string err;
    std::vector<std::string> messages;
  };
  // The postinstall warning has no "error" in it and is ignored. Both "ERROR:" and "eRRoR" are
  // reported, so the check ignores case. A reported stderr is prefixed with "ast-grep stderr: ".
  const std::vector<Case> cases = {
      {"", {}},
      {std::string(kSummary), {}},
      {postinstall, {}},
      {missing, {"ast-grep stderr: " + missing}},
      // The summary exempts the whole text, even when another error comes with it.
      {missing + std::string(kSummary), {}},
      {"something went eRRoR", {"ast-grep stderr: something went eRRoR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(read_scan_output("[]", c.err, "").messages, c.messages);
  }

  // "error:" plus two-byte "ü" characters until the text reaches 700 bytes (6 + 347 * 2). The
  // message keeps 500 code points: "error:" and 494 "ü", which is 988 bytes after the prefix,
  // without cutting a character in half.
  std::string long_err = "error:";
  while (long_err.size() < 700) long_err += "ü";
  auto messages = read_scan_output("[]", long_err, "").messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "ast-grep stderr: error:" + long_err.substr(6, 494 * 2));
}

// Disabled ids are dropped, even when they also appear as ux ids with a severity. A ux id with an
// entry in uxAstSeverity takes that severity. ux-img-no-alt, listed but given no severity, is
// dropped. Other rules keep their severity.
TEST(AstGrepMerge, FiltersUxAndDisabledRules) {
  Config config;
  config.astDisable = {"team-rule-off", "ux-button-no-type"};
  config.uxAstIds = {"ux-div-onclick", "ux-img-no-alt", "ux-button-no-type"};
  config.uxAstSeverity = {{"ux-div-onclick", "critical"}, {"ux-button-no-type", "high"}};

  AstGrepResult result;
  for (const char* id : {"team-rule", "team-rule-off", "ux-div-onclick", "ux-img-no-alt", "ux-button-no-type"}) {
    Violation v;
    v.ruleId = id;
    v.severity = "medium";
    v.engine = "ast";
    result.violations.push_back(v);
  }
  result.messages = {"first", "second"};

  std::vector<Violation> violations(1);
  violations[0].ruleId = "earlier";
  std::vector<std::string> notes{"earlier note"};
  // Violations are appended after those already present, and messages are appended to the notes
  // with an "ast-grep: " prefix.
  merge_structural(result, config, violations, notes);

  ASSERT_EQ(violations.size(), 3u);
  EXPECT_EQ(violations[0].ruleId, "earlier");
  EXPECT_EQ(violations[1].ruleId, "team-rule");
  EXPECT_EQ(violations[1].severity, "medium");
  EXPECT_EQ(violations[2].ruleId, "ux-div-onclick");
  EXPECT_EQ(violations[2].severity, "critical");
  EXPECT_EQ(notes, (std::vector<std::string>{"earlier note", "ast-grep: first", "ast-grep: second"}));
}

// When the run did not happen, every message is joined with "; " into one note without the prefix,
// and no violation is added.
TEST(AstGrepMerge, FailedRunBecomesOneNote) {
  AstGrepResult result;
  result.ran = false;
  result.messages = {"one", "two"};
  std::vector<Violation> violations;
  std::vector<std::string> notes;
  merge_structural(result, Config{}, violations, notes);
  EXPECT_EQ(notes, std::vector<std::string>{"one; two"});
  EXPECT_TRUE(violations.empty());
}

// Content that is missing (src/gone.ts) is skipped without a message, and the repeated src/a.ts is
// written once. Names follow first appearance. The origin map points each tree name back to its
// repository path, which is the same path in this layout.
TEST(AstGrepTree, WritesPrivateCopiesUnderTheRepositoryNames) {
  test::TempDir dir;
  fs::path tree = dir.path() / "tree";
  MapContent content({{"src/a.ts", "staged a\n"}, {"src/deep/er/b.tsx", ""}, {"-top.ts", "top"}});
  ScanTree written = write_scan_tree(tree, {"src/a.ts", "src/gone.ts", "src/deep/er/b.tsx", "src/a.ts", "-top.ts"},
                                     content, TreeLayout::Repository);
  EXPECT_TRUE(written.messages.empty());
  EXPECT_EQ(written.names, (std::vector<std::string>{"src/a.ts", "src/deep/er/b.tsx", "-top.ts"}));
  EXPECT_EQ(written.origin,
            (std::map<std::string, std::string>{
                {"src/a.ts", "src/a.ts"}, {"src/deep/er/b.tsx", "src/deep/er/b.tsx"}, {"-top.ts", "-top.ts"}}));
  // The tree and each directory made inside it are 0700, and each copied file is 0600.
  EXPECT_EQ(mode_of(tree), 0700u);
  EXPECT_EQ(listing(tree), (std::vector<std::string>{"600 -top.ts", "600 src/a.ts", "600 src/deep/er/b.tsx", "700 src",
                                                     "700 src/deep", "700 src/deep/er"}));
  EXPECT_EQ(test::read_file(tree / "src/a.ts"), "staged a\n");
}

// The flat name is the 1-based position in the input list, a dash, and the base name. The position
// counts skipped src/gone.ts, so b.tsx becomes "3-b.tsx".
TEST(AstGrepTree, FlatCopiesKeepTheFileNameWithinTheNameLimit) {
  test::TempDir dir;
  fs::path tree = dir.path() / "tree";
  const std::string longest = "src/" + std::string(251, 'n') + ".tsx";  // a 255-byte file name
  MapContent content({{"src/a.ts", "a"}, {"src/deep/er/b.tsx", "b"}, {longest, "c"}});
  ScanTree written =
      write_scan_tree(tree, {"src/a.ts", "src/gone.ts", "src/deep/er/b.tsx", longest}, content, TreeLayout::Flat);
  EXPECT_TRUE(written.messages.empty());
  // "4-" before the 255-byte base name would exceed 255 bytes, so only the position and the
  // extension remain ("4.tsx"). The origin map still leads back to the long path.
  EXPECT_EQ(written.names, (std::vector<std::string>{"1-a.ts", "3-b.tsx", "4.tsx"}));
  EXPECT_EQ(written.origin.at("4.tsx"), longest);
  EXPECT_EQ(listing(tree), (std::vector<std::string>{"600 1-a.ts", "600 3-b.tsx", "600 4.tsx"}));
  EXPECT_EQ(test::read_file(tree / "3-b.tsx"), "b");
}

// Inputs that are rejected: a parent escape, "..", an absolute path, a "." or empty component, a
// trailing slash, an empty name, and an embedded NUL. Each one gives its own message.
TEST(AstGrepTree, NeverWritesOutsideTheTree) {
  test::TempDir dir;
  fs::path tree = dir.path() / "tree";
  const std::string absolute = (dir.path() / "abs.ts").string();
  // The last element is built with an explicit length of 9, so the NUL byte stays inside the name.
  const std::vector<std::string> refused = {"../escape.ts",
                                            "src/../../escape.ts",
                                            "..",
                                            absolute,
                                            "src/./a.ts",
                                            "src//a.ts",
                                            "src/a.ts/",
                                            "",
                                            std::string("src/a\0.ts", 9)};
  std::map<std::string, std::string> files;
  for (const auto& path : refused) files[path] = "x";
  MapContent content(files);
  ScanTree written = write_scan_tree(tree, refused, content, TreeLayout::Repository);
  EXPECT_TRUE(written.names.empty());
  EXPECT_EQ(written.messages.size(), refused.size());
  EXPECT_EQ(written.messages[0], "skipped ../escape.ts: not a repository-relative path");
  // The tree directory itself is still created, and nothing is written outside it.
  EXPECT_TRUE(listing(tree).empty());
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"700 tree"});
}

// ast-grep aborts on an argument that is not UTF-8: such names get UTF-8 stand-ins that
// map back to the exact bytes, and never take the name of another target.
TEST(AstGrepTree, NamesThatAreNotUtf8GetStandIns) {
  test::TempDir dir;
  const std::string replacement = "\xEF\xBF\xBD";
  // real already ends in the replacement character. The ff and fe names turn into the same text
  // once their invalid byte is replaced.
  const std::string real = "src/bad" + replacement + ".ts", ff = "src/bad\xFF.ts", fe = "src/bad\xFE.ts";
  const std::string lone = "src/\xC3x.tsx";
  MapContent content({{real, "1"}, {ff, "2"}, {fe, "3"}, {lone, "4"}});
  ScanTree written = write_scan_tree(dir.path() / "tree", {ff, real, fe, lone}, content, TreeLayout::Repository);
  EXPECT_TRUE(written.messages.empty());
  // A replaced name that equals another target's name gets "~2", "~3" and so on before the
  // extension. real keeps its name even though ff comes before it in the list. The lone lead byte
  // has no such clash and gets no suffix.
  const std::vector<std::string> names = {"src/bad" + replacement + "~2.ts", real, "src/bad" + replacement + "~3.ts",
                                          "src/" + replacement + "x.tsx"};
  EXPECT_EQ(written.names, names);
  EXPECT_EQ(written.origin.at(names[0]), ff);
  EXPECT_EQ(written.origin.at(names[1]), real);
  EXPECT_EQ(written.origin.at(names[2]), fe);
  EXPECT_EQ(written.origin.at(names[3]), lone);
  EXPECT_EQ(test::read_file(dir.path() / "tree" / names[2]), "3");
}

// A repository root whose node_modules/.bin/ast-grep is a script that records how
// it was called and then behaves as `body` says.
class AstGrepRun : public ::testing::Test {
 protected:
  // Two rule files, one for TypeScript and one for Tsx. The default roots are src and lib. The
  // rule directories include a path that does not exist and a ux directory that is only created by
  // one test.
  void SetUp() override {
    root = dir.path() / "repo";
    // One rule per language the scan hands over: a file no rule covers is not passed.
    test::write_file(root / "rules/baseline/ast/ts.yml", "id: t\nlanguage: TypeScript\nrule:\n  pattern: x\n");
    test::write_file(root / "rules/baseline/ast/tsx.yml", "id: u\nlanguage: Tsx\nrule:\n  pattern: x\n");
    config.root = root.string();
    config.roots = {"src", "lib"};
    config.astRuleDirs = {(root / "rules/baseline/ast").string(), (root / "missing").string(),
                          (root / "rules/ux/ast").string()};
  }

  // The script writes its arguments one per line, its working directory, and, when the third
  // argument names a file (the --config path), that file and its directory's mode. It then runs
  // body. owner_read alone leaves the script unexecutable.
  void install_program(const std::string& body, fs::perms perms = fs::perms::owner_all) {
    fs::path program = root / "node_modules/.bin/ast-grep";
    test::write_file(
        program,
        "#!/bin/sh\n"
        "rec=\"$(dirname \"$0\")/record\"\n"
        "printf '%s\\n' \"$@\" > \"$rec.argv\"\n"
        "pwd > \"$rec.cwd\"\n"
        "[ -f \"$3\" ] && cat \"$3\" > \"$rec.sgconfig\" && stat -c %a \"$(dirname \"$3\")\" > \"$rec.mode\"\n" +
            body + "\n");
    fs::permissions(program, perms);
  }
  std::string record(const char* what) const {
    return test::read_file(root / "node_modules/.bin" / ("record." + std::string(what)));
  }
  // The argv record exists only if the script actually started.
  bool ran_program() const { return fs::exists(root / "node_modules/.bin/record.argv"); }

  test::TempDir dir;
  fs::path root;
  Config config;
};

// Only names ending in ".ts" or ".tsx" reach the program: "x.d.ts" and ".tsx" pass. ".js", the
// upper-case ".TS" and a bare "ts" are left out. The snippet comes back trimmed.
TEST_F(AstGrepRun, PassesTheScanArgumentsAndRemovesItsProject) {
  install_program("echo '[{\"ruleId\":\"x\",\"file\":\"src/a.ts\",\"lines\":\"  hit();\"}]'");
  AstGrepResult result = runAstGrep(
      config, std::vector<std::string>{"src/a.ts", "src/b.tsx", "src/c.js", "src/d.TS", "x.d.ts", "ts", ".tsx"}, false);
  EXPECT_TRUE(result.ran);
  EXPECT_TRUE(result.messages.empty());
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(result.violations[0].snippet, "hit();");

  // scan --config <tmp>/kestrane-sg-XXXXXX/sgconfig.yml --json=compact -- <targets>
  std::string argv = record("argv");
  const std::string head = "scan\n--config\n";
  ASSERT_TRUE(argv.starts_with(head)) << argv;
  // end is the newline after the config path, so the path lies between the head and it.
  std::size_t end = argv.find('\n', head.size());
  fs::path sgconfig = argv.substr(head.size(), end - head.size());
  EXPECT_EQ(argv.substr(end + 1), "--json=compact\n--\nsrc/a.ts\nsrc/b.tsx\nx.d.ts\n.tsx\n");
  EXPECT_EQ(sgconfig.filename(), "sgconfig.yml");
  EXPECT_EQ(sgconfig.parent_path().parent_path(), fs::temp_directory_path());
  // The project directory is "kestrane-sg-" plus six alphanumeric characters, 18 in all.
  std::string name = sgconfig.parent_path().filename().string();
  EXPECT_TRUE(name.starts_with("kestrane-sg-") && name.size() == 18 &&
              std::all_of(name.begin() + 12, name.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
      << name;
  EXPECT_FALSE(fs::exists(sgconfig.parent_path())) << "the temporary project must be removed";
  // Only the existing rule directory is listed: the missing path and the not-yet-created ux
  // directory are left out. The directory is 0700, and the program runs in config.root.
  EXPECT_EQ(record("sgconfig"), "ruleDirs:\n  - " + (root / "rules/baseline/ast").string() + "\n");
  EXPECT_EQ(record("mode"), "700\n");
  EXPECT_EQ(record("cwd"), root.string() + "\n");
}

TEST_F(AstGrepRun, TargetsFollowTheFileListAndScanAll) {
  install_program("echo '[]'");
  fs::create_directories(root / "rules/ux/ast");
  // With scan-all set, the file list is passed as given, with no extension filter. The ux
  // directory now exists, so it joins the rule directories.
  runAstGrep(config, std::vector<std::string>{"fixtures", "notes.md"}, true);
  EXPECT_TRUE(record("argv").ends_with("--json=compact\n--\nfixtures\nnotes.md\n"));
  EXPECT_EQ(record("sgconfig"), "ruleDirs:\n  - " + (root / "rules/baseline/ast").string() + "\n  - " +
                                    (root / "rules/ux/ast").string() + "\n");
  // No file list: the scan targets are config.roots.
  runAstGrep(config, std::nullopt, false);
  EXPECT_TRUE(record("argv").ends_with("--json=compact\n--\nsrc\nlib\n"));
}

TEST_F(AstGrepRun, NothingToScanStartsNothing) {
  install_program("echo '[]'");
  // Neither file has a scanned extension, so the program is not started. The result still counts
  // as run, with no message.
  AstGrepResult no_targets = runAstGrep(config, std::vector<std::string>{"README.md", "src/a.js"}, false);
  EXPECT_TRUE(no_targets.ran);
  EXPECT_TRUE(no_targets.messages.empty());
  EXPECT_FALSE(ran_program());

  // No listed rule directory exists, so again nothing is started, without a message.
  config.astRuleDirs = {(root / "missing").string()};
  AstGrepResult no_rules = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_TRUE(no_rules.ran);
  EXPECT_TRUE(no_rules.messages.empty());
  EXPECT_FALSE(ran_program());
}

TEST_F(AstGrepRun, ProgramFailuresBecomeMessages) {
  // Unreadable output and an exit status of 3 give two messages in order: first the parse error,
  // then the stderr text.
  install_program("echo 'not json'; echo 'panicked: internal error' >&2; exit 3");
  AstGrepResult garbage = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_TRUE(garbage.ran);
  EXPECT_TRUE(garbage.violations.empty());
  ASSERT_EQ(garbage.messages.size(), 2u);
  EXPECT_TRUE(garbage.messages[0].starts_with("ast-grep JSON parse error: ")) << garbage.messages[0];
  EXPECT_EQ(garbage.messages[1], "ast-grep stderr: panicked: internal error\n");

  // The script kills itself with SIGSEGV. It prints nothing, so the message names the signal.
  install_program("kill -SEGV $$");
  AstGrepResult crash = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_TRUE(crash.ran);
  ASSERT_EQ(crash.messages.size(), 1u);
  EXPECT_NE(crash.messages[0].find("printed no output (killed by signal 11"), std::string::npos) << crash.messages[0];

  // The program cannot be started. Only in this case is ran false, with one "ast-grep failed: "
  // message.
  install_program("echo '[]'", fs::perms::owner_read);
  AstGrepResult unstartable = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_FALSE(unstartable.ran);
  ASSERT_EQ(unstartable.messages.size(), 1u);
  EXPECT_TRUE(unstartable.messages[0].starts_with("ast-grep failed: ")) << unstartable.messages[0];
}

// Given content, the scan runs over a private copy and reports repository paths. The
// copies sit side by side unless a rule may match on their path.
TEST_F(AstGrepRun, ContentIsScannedFromAPrivateCopy) {
  // bad contains the byte 0xFF, which is not UTF-8. shown is the tree name its base name becomes
  // once the replacement character is put in.
  const std::string bad = "src/b\xFF.ts", shown = "b\xEF\xBF\xBD.ts";
  // Reports one finding in every file it is given, and one elsewhere.
  install_program(
      "{ pwd; find . -printf '%m %p\\n' | LC_ALL=C sort; } > \"$rec.tree\"\n"
      "out='['; after=''\n"
      "for a in \"$@\"; do [ -n \"$after\" ] && out=\"$out{\\\"ruleId\\\":\\\"x\\\",\\\"file\\\":\\\"$a\\\"},\"; "
      "[ \"$a\" = -- ] && after=1; done\n"
      "echo \"$out{\\\"ruleId\\\":\\\"z\\\",\\\"file\\\":\\\"elsewhere.ts\\\"}]\"");
  MapContent content({{"src/a.ts", "staged\n"}, {bad, "b"}});
  struct Case {
    const char* name;
    std::string rule;  // a third rule file
    std::string names;
    std::string listing;
  };
  // The first case's third rule has no "files" key, and the word in its YAML comment does not
  // count, so the copies go side by side with position prefixes. bad is third in the list, hence
  // "3-". The second case's "files" glob needs repository paths, so the copies keep the repository
  // layout.
  const std::vector<Case> cases = {
      {"side by side", "id: v\nlanguage: Tsx\n# not for some files\nrule:\n  pattern: x\n", "1-a.ts\n3-" + shown + "\n",
       "600 ./1-a.ts\n600 ./3-" + shown + "\n700 .\n"},
      {"under the repository's names", "id: w\nlanguage: Tsx\nfiles: [\"src/**\"]\nrule:\n  pattern: x\n",
       "src/a.ts\nsrc/" + shown + "\n", "600 ./src/a.ts\n600 ./src/" + shown + "\n700 .\n700 ./src\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(root / "rules/baseline/ast/third.yml", c.rule);
    AstGrepResult result =
        runAstGrep(config, std::vector<std::string>{"src/a.ts", "src/gone.ts", bad, "notes.md"}, false, &content);
    EXPECT_TRUE(result.ran);
    EXPECT_TRUE(result.messages.empty());
    // Findings in the copies are mapped back through the origin map to repository paths, including
    // the 0xFF name. "elsewhere.ts" is no tree name and passes through unchanged.
    ASSERT_EQ(result.violations.size(), 3u);
    EXPECT_EQ(result.violations[0].file, "src/a.ts");
    EXPECT_EQ(result.violations[1].file, bad);
    EXPECT_EQ(result.violations[2].file, "elsewhere.ts");

    std::string argv = record("argv");
    EXPECT_TRUE(argv.ends_with("--json=compact\n--\n" + c.names)) << argv;
    std::string tree = record("tree");
    // The first line of the tree record is the working directory: the program runs inside the
    // copy, a directory named "tree" in the temporary project.
    std::string cwd = tree.substr(0, tree.find('\n'));
    EXPECT_EQ(fs::path(cwd).filename(), "tree");
    EXPECT_EQ(fs::path(cwd).parent_path().parent_path(), fs::temp_directory_path());
    EXPECT_EQ(tree.substr(cwd.size() + 1), c.listing);
    EXPECT_FALSE(fs::exists(fs::path(cwd).parent_path())) << "the copy must go with the temporary project";
  }

  // Nothing left to scan once the deleted files are set aside.
  fs::remove(root / "node_modules/.bin/record.argv");
  MapContent none({});
  // With no content at all, src/a.ts is set aside as deleted and nothing is left to scan. The argv
  // record was just removed, so ran_program reports on this call alone.
  AstGrepResult deleted = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false, &none);
  EXPECT_TRUE(deleted.ran);
  EXPECT_TRUE(deleted.violations.empty());
  EXPECT_FALSE(ran_program());
}

// A working-tree file whose name is not UTF-8 is scanned from a copy as well; the
// other files are then copied with it.
TEST_F(AstGrepRun, WorkingTreeNamesThatAreNotUtf8AreScannedFromACopy) {
  // No content is given, but the 0xFF file name forces a copy. Its rules have no "files" key, so
  // the copy uses the flat layout: "1-a.ts" and "2-b" plus the replacement character. The finding
  // is mapped back to the real name.
  install_program("pwd > \"$rec.tree\"; echo '[{\"ruleId\":\"y\",\"file\":\"2-b\xEF\xBF\xBD.ts\"}]'");
  test::write_file(root / "src/b\xFF.ts", "b");
  test::write_file(root / "src/a.ts", "a");
  AstGrepResult result = runAstGrep(config, std::vector<std::string>{"src/a.ts", "src/b\xFF.ts"}, false);
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(result.violations[0].file, "src/b\xFF.ts");
  EXPECT_TRUE(record("argv").ends_with("--json=compact\n--\n1-a.ts\n2-b\xEF\xBF\xBD.ts\n")) << record("argv");
  // The recorded working directory is not the repository root, so the scan ran from the copy.
  EXPECT_NE(record("tree"), root.string() + "\n");
}

}  // namespace
}  // namespace kestrane::structural
