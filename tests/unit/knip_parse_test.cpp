// knip's JSON report into findings and violations, on the reports the pinned 5.x and
// the newer 6.x print for the same project.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checkers/knip.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::checkers::knip {
namespace {

// "kind file:line name", one per finding, in order.
std::vector<std::string> render(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.kind + " " + f.file + ":" + std::to_string(f.line) + " " + f.name);
  return out;
}

// A report that does not parse fails the check and yields no findings.
std::vector<std::string> parse_text(const std::string& text) {
  auto json = util::parse_json(text);
  EXPECT_TRUE(json.has_value()) << text;
  return json ? render(parse_report(*json)) : std::vector<std::string>{};
}

// knip 5.88.1, project with a duplicate export (recorded).
const std::string kKnip5 =
    R"({"files":["src/b.tsx","src/legacy/old-report.ts"],"issues":[{"file":"package.json","dependencies":[{"name":"left-pad","line":10,"col":6,"pos":168}],"devDependencies":[{"name":"@ast-grep/cli","line":14,"col":6,"pos":243},{"name":"dependency-cruiser","line":16,"col":6,"pos":304},{"name":"jscpd","line":17,"col":6,"pos":340},{"name":"type-coverage","line":19,"col":6,"pos":384}],"optionalPeerDependencies":[],"unlisted":[],"binaries":[],"unresolved":[],"exports":[],"types":[],"enumMembers":{},"duplicates":[],"catalog":[]},{"file":"src/main.tsx","dependencies":[],"devDependencies":[],"optionalPeerDependencies":[],"unlisted":[{"name":"picomatch","line":9,"col":24,"pos":394}],"binaries":[],"unresolved":[],"exports":[],"types":[],"enumMembers":{},"duplicates":[],"catalog":[]},{"file":"src/a.ts","dependencies":[],"devDependencies":[],"optionalPeerDependencies":[],"unlisted":[],"binaries":[],"unresolved":[],"exports":[{"name":"maxRetries","line":14,"col":14,"pos":323},{"name":"handler","line":21,"col":14,"pos":534},{"name":"legacyPick","line":24,"col":17,"pos":657},{"name":"unusedHelper","line":29,"col":17,"pos":750},{"name":"DEFAULT_THEME","line":37,"col":14,"pos":926},{"name":"FALLBACK_THEME","line":38,"col":27,"pos":977}],"types":[{"name":"Settings","line":2,"col":18,"pos":38},{"name":"UnusedAlias","line":34,"col":13,"pos":842}],"enumMembers":{},"duplicates":[],"catalog":[]},{"file":"src/components/Avatar.tsx","dependencies":[],"devDependencies":[],"optionalPeerDependencies":[],"unlisted":[],"binaries":[],"unresolved":[],"exports":[],"types":[{"name":"User","line":1,"col":18,"pos":17}],"enumMembers":{},"duplicates":[[{"name":"Avatar","line":5,"col":2,"pos":76},{"name":"default","line":18,"col":15,"pos":420}]],"catalog":[]},{"file":"src/util/format-order.ts","dependencies":[],"devDependencies":[],"optionalPeerDependencies":[],"unlisted":[],"binaries":[],"unresolved":[],"exports":[],"types":[{"name":"Order","line":1,"col":18,"pos":17}],"enumMembers":{},"duplicates":[],"catalog":[]},{"file":"src/util/format-invoice.ts","dependencies":[],"devDependencies":[],"optionalPeerDependencies":[],"unlisted":[],"binaries":[],"unresolved":[],"exports":[],"types":[{"name":"Invoice","line":3,"col":18,"pos":68}],"enumMembers":{},"duplicates":[],"catalog":[]}]})";

// knip 6.55.0, same project (recorded): no top-level "files"; unused files are entries.
const std::string kKnip6 =
    R"({"issues":[{"file":"src/b.tsx","binaries":[],"catalog":[],"catalogReferences":[],"dependencies":[],"devDependencies":[],"duplicates":[],"enumMembers":[],"exports":[],"files":[{"name":"src/b.tsx"}],"namespaceMembers":[],"optionalPeerDependencies":[],"subpaths":[],"types":[],"unlisted":[],"unresolved":[]},{"file":"src/legacy/old-report.ts","binaries":[],"catalog":[],"catalogReferences":[],"dependencies":[],"devDependencies":[],"duplicates":[],"enumMembers":[],"exports":[],"files":[{"name":"src/legacy/old-report.ts"}],"namespaceMembers":[],"optionalPeerDependencies":[],"subpaths":[],"types":[],"unlisted":[],"unresolved":[]},{"file":"package.json","binaries":[],"catalog":[],"catalogReferences":[],"dependencies":[{"name":"left-pad","line":10,"col":6,"pos":168}],"devDependencies":[{"name":"@ast-grep/cli","line":14,"col":6,"pos":243},{"name":"dependency-cruiser","line":16,"col":6,"pos":304},{"name":"jscpd","line":17,"col":6,"pos":340},{"name":"type-coverage","line":19,"col":6,"pos":384}],"duplicates":[],"enumMembers":[],"exports":[],"files":[],"namespaceMembers":[],"optionalPeerDependencies":[],"subpaths":[],"types":[],"unlisted":[],"unresolved":[]},{"file":"src/main.tsx","binaries":[],"catalog":[],"catalogReferences":[],"dependencies":[],"devDependencies":[],"duplicates":[],"enumMembers":[],"exports":[],"files":[],"namespaceMembers":[],"optionalPeerDependencies":[],"subpaths":[],"types":[],"unlisted":[{"name":"picomatch","line":9,"col":23,"pos":394}],"unresolved":[]},{"file":"src/a.ts","binaries":[],"catalog":[],"catalogReferences":[],"dependencies":[],"devDependencies":[],"duplicates":[],"enumMembers":[],"exports":[{"name":"maxRetries","line":14,"col":14,"pos":323},{"name":"handler","line":21,"col":14,"pos":534},{"name":"legacyPick","line":24,"col":17,"pos":657},{"name":"unusedHelper","line":29,"col":17,"pos":750},{"name":"DEFAULT_THEME","line":37,"col":14,"pos":926},{"name":"FALLBACK_THEME","line":38,"col":27,"pos":977}],"files":[],"namespaceMembers":[],"optionalPeerDependencies":[],"subpaths":[],"types":[{"name":"UnusedAlias","line":34,"col":13,"pos":842}],"unlisted":[],"unresolved":[]},{"file":"src/components/Avatar.tsx","binaries":[],"catalog":[],"catalogReferences":[],"dependencies":[],"devDependencies":[],"duplicates":[[{"name":"Avatar","line":7,"col":17,"pos":94},{"name":"default","line":18,"col":16,"pos":421}]],"enumMembers":[],"exports":[],"files":[],"namespaceMembers":[],"optionalPeerDependencies":[],"subpaths":[],"types":[],"unlisted":[],"unresolved":[]}],"suppressed":[]})";

const std::vector<std::string> kCommonHead{
    "files src/b.tsx:1 src/b.tsx",
    "files src/legacy/old-report.ts:1 src/legacy/old-report.ts",
    "dependencies package.json:10 left-pad",
    "devDependencies package.json:14 @ast-grep/cli",
    "devDependencies package.json:16 dependency-cruiser",
    "devDependencies package.json:17 jscpd",
    "devDependencies package.json:19 type-coverage",
    "unlisted src/main.tsx:9 picomatch",
    "exports src/a.ts:14 maxRetries",
    "exports src/a.ts:21 handler",
    "exports src/a.ts:24 legacyPick",
    "exports src/a.ts:29 unusedHelper",
    "exports src/a.ts:37 DEFAULT_THEME",
    "exports src/a.ts:38 FALLBACK_THEME",
};

// head is taken by value, so kCommonHead itself is never changed.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(KnipParse, BothRecordedShapes) {
  EXPECT_EQ(
      parse_text(kKnip5),
      with(
          kCommonHead,
          {
              "types src/a.ts:2 Settings",
              "types src/a.ts:34 UnusedAlias",
              "types src/components/Avatar.tsx:1 User",
              R"(duplicates src/components/Avatar.tsx:1 [{"col":2,"line":5,"name":"Avatar","pos":76},{"col":15,"line":18,"name":"default","pos":420}])",
              "types src/util/format-order.ts:1 Order",
              "types src/util/format-invoice.ts:3 Invoice",
          }));
  // Unused files come first in both shapes, so the same project reads the same way.
  EXPECT_EQ(
      parse_text(kKnip6),
      with(
          kCommonHead,
          {
              "types src/a.ts:34 UnusedAlias",
              R"(duplicates src/components/Avatar.tsx:1 [{"col":17,"line":7,"name":"Avatar","pos":94},{"col":16,"line":18,"name":"default","pos":421}])",
          }));
}

TEST(KnipParse, OddShapes) {
  struct Case {
    std::string name;
    std::string json;
    std::vector<std::string> findings;
  };
  // Top-level files keeps only strings. In a 6.x files list, an object without a name takes the
  // entry's file, a plain string is used as is, and other values are skipped. Every file finding,
  // from either shape, comes before any other finding, even when its entry is later in the report.
  // A line that is not an integer from 0 to 4294967295 becomes 1, but 0 is kept. A non-string
  // name, or an element that is not an object, shows the element's compact JSON, and a missing
  // line means 1.
  const std::vector<Case> cases{
      {"not an object", R"(["src/a.ts"])", {}},
      {"files not an array", R"({"files":"src/a.ts","issues":{}})", {}},
      {"non-string files skipped", R"({"files":["src/a.ts",3,null,{"name":"x"}]})", {"files src/a.ts:1 src/a.ts"}},
      {"6.x file entry without a name takes the entry's file",
       R"({"issues":[{"file":"src/x.ts","files":[{},"src/y.ts",7]}]})",
       {"files src/x.ts:1 src/x.ts", "files src/y.ts:1 src/y.ts"}},
      {"both shapes at once: top-level files first",
       R"({"files":["src/a.ts"],"issues":[{"file":"src/m.ts","exports":[{"name":"e","line":2}]},)"
       R"({"file":"src/b.ts","files":[{"name":"src/b.ts"}]}]})",
       {"files src/a.ts:1 src/a.ts", "files src/b.ts:1 src/b.ts", "exports src/m.ts:2 e"}},
      {"bad lines become 1",
       R"({"issues":[{"file":"f.ts","exports":[{"name":"s","line":"12"},{"name":"n","line":-3},)"
       R"({"name":"r","line":2.5},{"name":"big","line":4294967296},{"name":"max","line":4294967295},{"name":"z","line":0}]}]})",
       {"exports f.ts:1 s", "exports f.ts:1 n", "exports f.ts:1 r", "exports f.ts:1 big", "exports f.ts:4294967295 max",
        "exports f.ts:0 z"}},
      {"names that are not strings are the element's JSON",
       R"({"issues":[{"file":"f.ts","types":[{"name":5,"line":3},{"line":4},["a",1],"plain"]}]})",
       {R"(types f.ts:3 {"line":3,"name":5})", R"(types f.ts:4 {"line":4})", R"(types f.ts:1 ["a",1])",
        R"(types f.ts:1 "plain")"}},
      {"kinds in fixed order, unknown kinds ignored, entry without file",
       R"({"issues":[{"duplicates":[],"types":[{"name":"T"}],"exports":[{"name":"E"}],"enumMembers":{"A":[{"name":"x"}]},)"
       R"("unresolved":[{"name":"u"}],"unlisted":[{"name":"L"}],"devDependencies":[{"name":"D"}],"dependencies":[{"name":"d"}]},)"
       R"(5,{"file":7,"exports":{"name":"not an array"}}]})",
       {"dependencies :1 d", "devDependencies :1 D", "unlisted :1 L", "exports :1 E", "types :1 T"}},
  };
  // Kinds are read as dependencies, devDependencies, unlisted, exports, types, whatever the
  // entry's key order. unresolved and enumMembers produce nothing. An entry with no file reads as
  // "". Entries that are not objects, and kinds that are not arrays, are skipped.
  for (const auto& c : cases) EXPECT_EQ(parse_text(c.json), c.findings) << c.name;
}

TEST(KnipParse, Violations) {
  test::TempDir dir;
  // The CRLF endings check that line text comes back without the \r.
  test::write_file(dir.path() / "src/a.ts", "import x from \"y\";\r\nexport const foo = 1;\r\n");
  // SourceLines supplies line text from files under this root for every violation below.
  SourceLines root(dir.path().string());

  // A Finding is built here as kind, file, name, line; the rule id is "knip-" followed by the
  // kind.
  Violation file = to_violation(root, {"files", "src/a.ts", "src/a.ts", 1});
  EXPECT_EQ(file.ruleId, "knip-files");
  EXPECT_EQ(file.severity, "high");
  EXPECT_EQ(file.category, "dead-code");
  EXPECT_EQ(file.file, "src/a.ts");
  EXPECT_EQ(file.line, 1u);
  EXPECT_EQ(file.lineText, "");  // a whole file has no line to show
  // The snippet reads "unused <kind>: <name>", as also seen for exports and duplicates.
  EXPECT_EQ(file.snippet, "unused file: src/a.ts");
  EXPECT_EQ(file.resolution, "Delete the unused file (or wire it in if it was meant to be used).");
  EXPECT_EQ(file.engine, "checker:knip");

  Violation exp = to_violation(root, {"exports", "src/a.ts", "foo", 2});
  EXPECT_EQ(exp.ruleId, "knip-exports");
  EXPECT_EQ(exp.lineText, "export const foo = 1;");
  EXPECT_EQ(exp.snippet, "unused exports: foo");
  EXPECT_EQ(exp.resolution, "Remove the unused export (or its consumer was deleted by mistake).");

  const std::string long_name = std::string(40, 'n') + "é" + std::string(60, 'm');
  // The cut counts characters, not bytes: "unused duplicates: " is 19, plus 40 n, the é and 30 m
  // makes 90, though the é takes two bytes.
  Violation dup = to_violation(root, {"duplicates", "src/a.ts", long_name, 1});
  EXPECT_EQ(dup.snippet, "unused duplicates: " + std::string(40, 'n') + "é" + std::string(30, 'm'));  // 90 characters
  EXPECT_EQ(dup.resolution, "Deduplicate the export.");
  // A file missing under the root gives empty line text rather than an error.
  EXPECT_EQ(to_violation(root, {"unlisted", "src/missing.ts", "p", 3}).lineText, "");
  // A kind without its own wording, such as binaries, gets the generic resolution.
  EXPECT_EQ(to_violation(root, {"binaries", "src/a.ts", "b", 1}).resolution, "Fix the knip finding.");
}

}  // namespace
}  // namespace kestrane::checkers::knip
