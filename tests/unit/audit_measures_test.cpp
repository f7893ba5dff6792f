// The audit's measures on hand-made inputs: line and function counts, export surface and
// barrels, the module graph, module names, co-change coupling from a recorded log.
#include <gtest/gtest.h>

#include "core/audit/cochange.hpp"
#include "core/audit/history.hpp"
#include "core/audit/hotspots.hpp"
#include "core/audit/module_shape.hpp"
#include "core/audit/modules.hpp"

namespace kestrane::audit {
namespace {

// Each case gives a text with its expected count of non-blank lines and of function tokens.
// Whitespace-only lines, "\r" endings included, are not counted, so "a\n\n   \r\nb\r\n" has 2
// lines. A token is "function" as a whole word or any "=>", even unspaced: "function f() {}" plus
// "() => 1" gives 2, and "=>=>" gives 2.
TEST(AuditMeasures, LinesAndFunctionTokens) {
  struct Case {
    std::string text;
    std::uint64_t lines, functions;
  };
  const std::vector<Case> cases{
      {"", 0, 0},
      {"a\n\n   \r\nb\r\n", 2, 0},
      {"function f() {}\nconst g = () => 1;\n", 2, 2},
      {"functional; _function; function_; myfunction\n", 1, 0},
      {"x => y => z\n", 1, 2},
      {"=>=>\n", 1, 2},
      // A letter outside ASCII is a word character, so there is no boundary before "function".
      {"éfunction\n", 1, 0},
  };
  for (const auto& c : cases) {
    auto counts = count_lines_and_functions(c.text);
    EXPECT_EQ(counts.lines, c.lines) << c.text;
    EXPECT_EQ(counts.functions, c.functions) << c.text;
  }
}

// Builds total one-line const declarations with the first exported ones marked export:
// declarations(10, 9) gives v0 to v8 exported, then "const v9 = 1;".
std::string declarations(int total, int exported) {
  std::string text;
  for (int i = 0; i < total; ++i) text += (i < exported ? "export const v" : "const v") + std::to_string(i) + " = 1;\n";
  return text;
}

// Keeps only each finding's display line, in order, so expectations can be plain strings.
std::vector<std::string> lines_of(const std::vector<Finding>& findings) {
  std::vector<std::string> lines;
  for (const auto& finding : findings) lines.push_back(finding.line);
  return lines;
}

// A barrel (re-exports only, the usual index.ts) is a module's front door: it is never a
// finding, and the text findings leave it alone.
TEST(AuditMeasures, ExportSurfaceAndBarrels) {
  // barrel defaults to false, so only the case that sets it expects is_barrel to accept the text.
  struct Case {
    std::string text;
    std::vector<std::string> findings;
    bool barrel = false;
  };
  // The cases pin the shallow cut: 9 of 10 exported is a finding, while 8 of 10 is not. 4 of 4 is
  // not a finding, but 5 of 5 is. An indented re-export, a plain declaration or a stray line keeps
  // a text from being a barrel, though leading comments and blank lines do not.
  const std::vector<Case> cases{
      {declarations(10, 9), {"shallow export surface: f.ts (9/10 exported)"}},
      {declarations(10, 8), {}},
      {declarations(4, 4), {}},
      {"export async function a() {}\nexport interface B {}\nexport enum C {}\nexport let d = 1;\nexport var e;\n",
       {"shallow export surface: f.ts (5/5 exported)"}},
      // Indented declarations inside a block are not top-level.
      {"namespace N {\n  export const a = 1;\n  export const b = 1;\n  export const c = 1;\n  export const d = 1;\n  "
       "export const e = 1;\n}\n",
       {}},
      {"/**\n * Re-exports.\n */\n// all of it\n\nexport * from \"./a\";\nexport { b, c } from './b';\n"
       "  export * as d from \"./d\";\n",
       {}},
      {"/**\n * Re-exports.\n */\n// all of it\n\nexport * from \"./a\";\nexport { b, c } from './b';\nexport * from "
       "\"./c\";\n",
       {},
       true},
      {"export * from \"./a\";\nconst a = 1;\n", {}},
      {"// only a comment\n/* and another */\n", {}},
      {"export * from \"./a\";\n/\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines_of(text_findings("f.ts", c.text)), c.findings) << c.text;
    EXPECT_EQ(is_barrel(c.text), c.barrel) << c.text;
  }
  // The structured row carries the same numbers as the line, with keys in the order kind, path,
  // exported, declarations.
  const auto shallow = text_findings("f.ts", declarations(10, 9));
  ASSERT_EQ(shallow.size(), 1u);
  EXPECT_EQ(shallow[0].row.dump(), R"({"kind":"shallowExportSurface","path":"f.ts","exported":9,"declarations":10})");
}

// Builds one module entry as graph_findings reads it: a source and dependencies whose items give
// the same path as both resolved and module.
util::Json module(const std::string& source, const std::vector<std::string>& deps) {
  util::Json dependencies = util::Json::array();
  for (const auto& d : deps) dependencies.push_back({{"resolved", d}, {"module", d}});
  return {{"source", source}, {"dependencies", dependencies}};
}

TEST(AuditMeasures, ModuleGraph) {
  util::Json output = {{"modules", util::Json::array()}};
  auto& modules = output["modules"];
  std::vector<std::string> leaves;
  for (int i = 0; i < 7; ++i) leaves.push_back("src/l" + std::to_string(i) + ".ts");
  // Seven distinct modules, one twice, itself and a package: out = 7, not yet a god.
  auto seven = leaves;
  seven.insert(seven.end(), {"src/l0.ts", "src/god.ts", "node_modules/react/index.js"});
  modules.push_back(module("src/god.ts", seven));
  for (const auto& leaf : leaves) modules.push_back(module(leaf, {}));
  modules.push_back(module("node_modules/react/index.js", {}));
  // Eight distinct project dependencies give out=8, which the expected findings flag as a fan-out
  // god, where seven were not.
  modules.push_back(module(
      "src/eight.ts", {leaves[0], leaves[1], leaves[2], leaves[3], leaves[4], leaves[5], leaves[6], "src/mid.ts"}));
  // src/mid.ts is imported only by src/eight.ts, so in=1 out=2 makes it a single consumer. Every
  // leaf has at least two importers and is not flagged.
  modules.push_back(module("src/mid.ts", {leaves[0], leaves[1]}));
  // A non-object entry, a non-string source and non-array dependencies are passed over, and
  // graph_findings still returns findings for the rest.
  modules.push_back("not an object");
  modules.push_back({{"source", 3}});
  modules.push_back({{"source", "src/odd.ts"}, {"dependencies", "none"}});

  auto findings = graph_findings(output);
  ASSERT_TRUE(findings);
  EXPECT_EQ(lines_of(*findings), (std::vector<std::string>{"fan-out god: src/eight.ts (out=8)",
                                                           "single-consumer: src/mid.ts (in=1 out=2)"}));
  EXPECT_EQ((*findings)[1].row.dump(), R"({"kind":"singleConsumer","path":"src/mid.ts","in":1,"out":2})");
  // A barrel among them is left out.
  auto without = graph_findings(output, {"src/mid.ts"});
  ASSERT_TRUE(without);
  EXPECT_EQ(lines_of(*without), std::vector<std::string>{"fan-out god: src/eight.ts (out=8)"});
  // A missing modules key, modules that is not an array, or a top-level array yields no result at
  // all, which is different from an empty list.
  EXPECT_FALSE(graph_findings(util::Json::object()));
  EXPECT_FALSE(graph_findings(util::Json{{"modules", {{"a", 1}}}}));
  EXPECT_FALSE(graph_findings(util::Json::array()));
}

// Twenty-five files, src/b10 to src/b34, each export 5 of 5 and so are each a finding, but only
// the first twenty in path order survive. Two-digit suffixes make string order equal numeric
// order, so the last one kept is src/b29. The barrel adds no finding, though it re-exports a
// flagged file.
TEST(AuditMeasures, FindingsAreCutAtTwenty) {
  std::map<std::string, std::string> contents;
  for (int i = 10; i < 35; ++i) contents["src/b" + std::to_string(i) + ".ts"] = declarations(5, 5);
  contents["src/index.ts"] = "export * from './b10';\n";
  // A default Config has no depcruise config, so the graph measure yields a notice instead of
  // findings.
  Config config;
  std::vector<std::string> notices;
  auto section = module_shape_section(config, contents, notices);
  EXPECT_EQ(section.title, "Module shape");
  ASSERT_EQ(section.lines.size(), 20u);
  EXPECT_EQ(section.rows.size(), 20u);
  EXPECT_EQ(section.lines.front(), "shallow export surface: src/b10.ts (5/5 exported)");
  EXPECT_EQ(section.lines.back(), "shallow export surface: src/b29.ts (5/5 exported)");
  EXPECT_EQ(notices, std::vector<std::string>{"module graph skipped (no depcruise config)"});
}

TEST(AuditMeasures, ModuleNames) {
  const std::vector<std::string> roots{"src", "src/lib", "apps/web"};
  struct Case {
    std::string path;
    std::optional<std::string> module;
  };
  const std::vector<Case> cases{
      {"src/api/users.ts", "src/api"}, {"src/index.ts", "src/(root)"},
      {"src/lib/a/b.ts", "src/lib"},   {"apps/web/page.tsx", "apps/web/(root)"},
      {"srcx/a.ts", std::nullopt},     {"apps/webby/a.ts", std::nullopt},
      {"src", "src/(root)"},           {"docs/a.md", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(module_of(c.path, roots), c.module) << c.path;
}

// Builds one commit record as parse_history reads it: a 40-character hash of 'a' padding ending in
// n, so n = 12 gives 38 'a' then "12" and each n is distinct. Time and author follow, then NUL and
// newline. Each file is an "M" status and a path, each one ended by NUL.
std::string commit_block(int n, const std::vector<std::string>& files) {
  std::string id = std::to_string(n);
  std::string out = "\x01" + std::string(40 - id.size(), 'a') + id +
                    "\x01"
                    "1700000000\x01"
                    "Ann";
  out += '\0';
  out += '\n';
  for (const auto& f : files) out += "M" + std::string(1, '\0') + f + std::string(1, '\0');
  return out;
}

TEST(AuditMeasures, HistoryLog) {
  // NUL-separated, as `git log -z` prints it; names may hold tabs, newlines and \x01.
  using namespace std::string_literals;
  // The first commit modifies a file, renames one with a score (R087, old then new path) and adds
  // a name with a tab. The second lists no files. The third has an empty author and deletes a
  // file.
  auto history = parse_history("\x01"s + std::string(40, 'b') +
                               "\x01"
                               "1700000300\x01"
                               "Ann Lee\0\nM\0src/a.ts\0"
                               "R087\0src/old/b.ts\0src/new/b.ts\0A\0src/c\td.ts\0\x01"s +
                               std::string(40, 'c') +
                               "\x01"
                               "1700000200\x01"
                               "Bob\0\x01"s +
                               std::string(40, 'd') +
                               "\x01"
                               "1700000100\x01\0\nD\0\x01x\n.ts\0"s);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].author, "Ann Lee");
  EXPECT_EQ(history[0].time, 1700000300);
  // files keeps the paths as they stand after each commit, so a rename adds only its new path,
  // while touched also holds the old one.
  EXPECT_EQ(history[0].files, (std::vector<std::string>{"src/a.ts", "src/new/b.ts", "src/c\td.ts"}));
  EXPECT_EQ(history[0].touched, (std::vector<std::string>{"src/a.ts", "src/old/b.ts", "src/new/b.ts", "src/c\td.ts"}));
  EXPECT_TRUE(history[1].files.empty());
  EXPECT_EQ(history[2].author, "");
  EXPECT_EQ(history[2].files, (std::vector<std::string>{"\x01x\n.ts"}));
  // churn_of counts each file once per commit. The cutoff just above the third commit's time drops
  // that commit's file.
  EXPECT_EQ(churn_of(history), (ChurnMap{{"src/a.ts", 1}, {"src/c\td.ts", 1}, {"src/new/b.ts", 1}, {"\x01x\n.ts", 1}}));
  EXPECT_EQ(churn_of(history, 1700000101), (ChurnMap{{"src/a.ts", 1}, {"src/c\td.ts", 1}, {"src/new/b.ts", 1}}));
}

TEST(AuditMeasures, CoChangeCoupling) {
  const std::vector<std::string> roots{"src", "lib"};
  std::string log = std::string("M\0stray\0", 8);  // a record before any commit is skipped
  int n = 0;
  // Each round adds one five-file commit and one commit of b alone.
  for (int i = 0; i < 5; ++i) {
    log += commit_block(n++, {"src/api/a.ts", "src/ui/b.ts", "src/api/c.ts", "lib/d.ts", "src/my file.ts"});
    log += commit_block(n++, {"src/ui/b.ts"});  // b changes more often than a
  }
  // Listing a twice in one commit counts it once, which gives a and d a sixth shared commit.
  log += commit_block(n++, {"src/api/a.ts", "src/api/a.ts", "lib/d.ts"});
  std::vector<std::string> bulk;
  for (int i = 0; i < 21; ++i) bulk.push_back("src/x" + std::to_string(i) + "/f.ts");
  for (int i = 0; i < 6; ++i) log += commit_block(n++, bulk);  // bulk commits never couple

  // The result is either a section or a notice string; here it must be the section.
  auto result = cochange_from_history(parse_history(log), roots);
  ASSERT_TRUE(std::holds_alternative<AuditSection>(result));
  const auto& section = std::get<AuditSection>(result);
  EXPECT_EQ(section.title, "Co-change coupling");
  // a and c share a module; "src/my file.ts" has a space. b is in 10 commits, a and d in
  // 6, c in 5: ratio first, then shared, then the paths.
  EXPECT_EQ(section.lines, (std::vector<std::string>{
                               "1. lib/d.ts ↔ src/api/a.ts  shared=6 ratio=1.00",
                               "2. lib/d.ts ↔ src/api/c.ts  shared=5 ratio=1.00",
                               "3. src/api/c.ts ↔ src/ui/b.ts  shared=5 ratio=1.00",
                               "4. lib/d.ts ↔ src/ui/b.ts  shared=5 ratio=0.83",
                               "5. src/api/a.ts ↔ src/ui/b.ts  shared=5 ratio=0.83",
                           }));

  // The only commit touches 25 files, more than the 21-file bulk commits above, so no pair forms
  // and the notice matches the empty history.
  std::string bulk_only = commit_block(1, std::vector<std::string>(bulk.begin(), bulk.end()));
  for (int i = 21; i < 25; ++i) bulk_only += "M" + std::string(1, '\0') + "src/y" + std::to_string(i) + ".ts" + '\0';
  EXPECT_EQ(std::get<std::string>(cochange_from_history(parse_history(bulk_only), roots)),
            "co-change skipped (no git history)");
  EXPECT_EQ(std::get<std::string>(cochange_from_history({}, roots)), "co-change skipped (no git history)");
}

}  // namespace
}  // namespace kestrane::audit
