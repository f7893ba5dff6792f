// Structural engine: reading ast-grep's output, merging into a gate run, and the
// run itself against scripted stand-ins for the program (the real program is
// exercised in tests/e2e/structural_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "core/checkers/ast_grep.hpp"
#include "core/checkers/ast_grep_output.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kSummary =
    "Error: 2 error(s) found in code.\nHelp: Scan succeeded and found error level diagnostics in the codebase.\n";

ScanReading read_one(const std::string& match) { return read_scan_output("[" + match + "]", "", ""); }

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
      {"note decides every field", R"({"ruleId":"r","severity":"warning","message":"m","range":{"start":{"line":41}},)"
                                   R"("note":"{\"severity\":\"critical\",\"category\":\"security\",\"resolution\":\"fix\"}"})",
       "r", "critical", "security", "fix", 42, {}},
      {"warning without note is medium", "{" + warn + "}", "r", "medium", "convention", "msg", 1, {}},
      {"null note reads as {}", "{" + warn + R"(,"note":null})", "r", "medium", "convention", "msg", 1, {}},
      {"error without note is high", R"({"ruleId":"r","severity":"error"})", "r", "high", "convention", "", 1, {}},
      {"info and hint are medium", R"({"ruleId":"r","severity":"hint"})", "r", "medium", "convention", "", 1, {}},
      {"note that is not an object", "{" + warn + R"(,"severity":"error","note":"\"high\""})", "r", "high",
       "convention", "msg", 1, {}},
      {"note that does not parse", "{" + warn + R"(,"note":"{severity: high}"})", "r", "medium", "convention", "msg",
       1, {"rule r: note is not valid JSON"}},
      {"missing ruleId", R"({"note":"nope"})", "unknown", "medium", "convention", "", 1,
       {"rule unknown: note is not valid JSON"}},
      {"line 0 is line 1", "{" + warn + R"(,"range":{"start":{"line":0}}})", "r", "medium", "convention", "msg", 1, {}},
      {"negative line", "{" + warn + R"(,"range":{"start":{"line":-3}}})", "r", "medium", "convention", "msg", 1, {}},
      {"fractional line", "{" + warn + R"(,"range":{"start":{"line":2.5}}})", "r", "medium", "convention", "msg", 1,
       {}},
      {"line as text", "{" + warn + R"(,"range":{"start":{"line":"7"}}})", "r", "medium", "convention", "msg", 1, {}},
      {"start not an object", "{" + warn + R"(,"range":{"start":[7]}})", "r", "medium", "convention", "msg", 1, {}},
  };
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
    EXPECT_EQ(v.engine, "ast");
    EXPECT_EQ(reading.messages, c.messages);
  }
}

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
  EXPECT_EQ(reading.violations[0].snippet.size(), 180u);
  EXPECT_EQ(reading.violations[0].file, "");
}

TEST(AstGrepOutput, KeepsOrderAndSkipsNonObjects) {
  ScanReading reading = read_scan_output(R"(  [{"ruleId":"b"}, 3, "x", null, {"ruleId":"a"}]  )", "", "");
  ASSERT_EQ(reading.violations.size(), 2u);
  EXPECT_EQ(reading.violations[0].ruleId, "b");
  EXPECT_EQ(reading.violations[1].ruleId, "a");
  EXPECT_TRUE(reading.messages.empty());
}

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
  const std::string postinstall =
      "[warn] postinstall script did not run; falling back to runtime binary resolution.\n";
  struct Case {
    std::string err;
    std::vector<std::string> messages;
  };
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

  std::string long_err = "error:";
  while (long_err.size() < 700) long_err += "ü";
  auto messages = read_scan_output("[]", long_err, "").messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "ast-grep stderr: error:" + long_err.substr(6, 494 * 2));
}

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
  merge_structural(result, config, violations, notes);

  ASSERT_EQ(violations.size(), 3u);
  EXPECT_EQ(violations[0].ruleId, "earlier");
  EXPECT_EQ(violations[1].ruleId, "team-rule");
  EXPECT_EQ(violations[1].severity, "medium");
  EXPECT_EQ(violations[2].ruleId, "ux-div-onclick");
  EXPECT_EQ(violations[2].severity, "critical");
  EXPECT_EQ(notes, (std::vector<std::string>{"earlier note", "ast-grep: first", "ast-grep: second"}));
}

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

// A repository root whose node_modules/.bin/ast-grep is a script that records how
// it was called and then behaves as `body` says.
class AstGrepRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() / "repo";
    fs::create_directories(root / "rules/baseline/ast");
    config.root = root.string();
    config.roots = {"src", "lib"};
    config.astRuleDirs = {(root / "rules/baseline/ast").string(), (root / "missing").string(),
                          (root / "rules/ux/ast").string()};
  }

  void install_program(const std::string& body, fs::perms perms = fs::perms::owner_all) {
    fs::path program = root / "node_modules/.bin/ast-grep";
    test::write_file(program,
                     "#!/bin/sh\n"
                     "rec=\"$(dirname \"$0\")/record\"\n"
                     "printf '%s\\n' \"$@\" > \"$rec.argv\"\n"
                     "pwd > \"$rec.cwd\"\n"
                     "[ -f \"$3\" ] && cat \"$3\" > \"$rec.sgconfig\" && stat -c %a \"$(dirname \"$3\")\" > \"$rec.mode\"\n" +
                         body + "\n");
    fs::permissions(program, perms);
  }
  std::string record(const char* what) const { return test::read_file(root / "node_modules/.bin" / ("record." + std::string(what))); }
  bool ran_program() const { return fs::exists(root / "node_modules/.bin/record.argv"); }

  test::TempDir dir;
  fs::path root;
  Config config;
};

TEST_F(AstGrepRun, PassesTheScanArgumentsAndRemovesItsProject) {
  install_program("echo '[{\"ruleId\":\"x\",\"file\":\"src/a.ts\",\"lines\":\"  hit();\"}]'");
  AstGrepResult result = runAstGrep(config, std::vector<std::string>{"src/a.ts", "src/b.tsx", "src/c.js", "src/d.TS",
                                                                     "x.d.ts", "ts", ".tsx"},
                                    false);
  EXPECT_TRUE(result.ran);
  EXPECT_TRUE(result.messages.empty());
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(result.violations[0].snippet, "hit();");

  // scan --config <tmp>/kestrane-sg-XXXXXX/sgconfig.yml --json <targets>
  std::string argv = record("argv");
  const std::string head = "scan\n--config\n";
  ASSERT_TRUE(argv.starts_with(head)) << argv;
  std::size_t end = argv.find('\n', head.size());
  fs::path sgconfig = argv.substr(head.size(), end - head.size());
  EXPECT_EQ(argv.substr(end + 1), "--json\nsrc/a.ts\nsrc/b.tsx\nx.d.ts\n.tsx\n");
  EXPECT_EQ(sgconfig.filename(), "sgconfig.yml");
  EXPECT_EQ(sgconfig.parent_path().parent_path(), fs::temp_directory_path());
  std::string name = sgconfig.parent_path().filename().string();
  EXPECT_TRUE(name.starts_with("kestrane-sg-") && name.size() == 18 &&
              std::all_of(name.begin() + 12, name.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
      << name;
  EXPECT_FALSE(fs::exists(sgconfig.parent_path())) << "the temporary project must be removed";
  EXPECT_EQ(record("sgconfig"), "ruleDirs:\n  - " + (root / "rules/baseline/ast").string() + "\n");
  EXPECT_EQ(record("mode"), "700\n");
  EXPECT_EQ(record("cwd"), root.string() + "\n");
}

TEST_F(AstGrepRun, TargetsFollowTheFileListAndScanAll) {
  install_program("echo '[]'");
  fs::create_directories(root / "rules/ux/ast");
  runAstGrep(config, std::vector<std::string>{"fixtures", "notes.md"}, true);
  EXPECT_TRUE(record("argv").ends_with("--json\nfixtures\nnotes.md\n"));
  EXPECT_EQ(record("sgconfig"), "ruleDirs:\n  - " + (root / "rules/baseline/ast").string() + "\n  - " +
                                    (root / "rules/ux/ast").string() + "\n");
  runAstGrep(config, std::nullopt, false);
  EXPECT_TRUE(record("argv").ends_with("--json\nsrc\nlib\n"));
}

TEST_F(AstGrepRun, NothingToScanStartsNothing) {
  install_program("echo '[]'");
  AstGrepResult no_targets = runAstGrep(config, std::vector<std::string>{"README.md", "src/a.js"}, false);
  EXPECT_TRUE(no_targets.ran);
  EXPECT_TRUE(no_targets.messages.empty());
  EXPECT_FALSE(ran_program());

  config.astRuleDirs = {(root / "missing").string()};
  AstGrepResult no_rules = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_TRUE(no_rules.ran);
  EXPECT_TRUE(no_rules.messages.empty());
  EXPECT_FALSE(ran_program());
}

TEST_F(AstGrepRun, ProgramFailuresBecomeMessages) {
  install_program("echo 'not json'; echo 'panicked: internal error' >&2; exit 3");
  AstGrepResult garbage = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_TRUE(garbage.ran);
  EXPECT_TRUE(garbage.violations.empty());
  ASSERT_EQ(garbage.messages.size(), 2u);
  EXPECT_TRUE(garbage.messages[0].starts_with("ast-grep JSON parse error: ")) << garbage.messages[0];
  EXPECT_EQ(garbage.messages[1], "ast-grep stderr: panicked: internal error\n");

  install_program("kill -SEGV $$");
  AstGrepResult crash = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_TRUE(crash.ran);
  ASSERT_EQ(crash.messages.size(), 1u);
  EXPECT_NE(crash.messages[0].find("printed no output (killed by signal 11"), std::string::npos) << crash.messages[0];

  install_program("echo '[]'", fs::perms::owner_read);
  AstGrepResult unstartable = runAstGrep(config, std::vector<std::string>{"src/a.ts"}, false);
  EXPECT_FALSE(unstartable.ran);
  ASSERT_EQ(unstartable.messages.size(), 1u);
  EXPECT_TRUE(unstartable.messages[0].starts_with("ast-grep failed: ")) << unstartable.messages[0];
}

}  // namespace
}  // namespace kestrane::checkers
