// Structural rules end to end: the project's pinned ast-grep, the shipped rule files,
// real git repositories and the built binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "core/config.hpp"
#include "core/gate/content.hpp"
#include "core/rules/modules.hpp"
#include "core/structural/ast_grep.hpp"
#include "core/structural/rule_conditions.hpp"
#include "core/util/json.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {
namespace fs = std::filesystem;

// The source tree supplies the pinned ast-grep under node_modules, the shipped rules and the
// fixture directories that every test here reads.
const fs::path kSource = kestrane::test::source_dir();
// Relative to the repository root; it is both the path `load` reads and the path passed to the
// binary with `--config`.
const std::string kCfg = ".kestrane/config.toml";

// The clickable div sits on the text's third line, which is why every expected ux-div-onclick
// report ends in `src/Card.tsx:3`.
const std::string kClickableDiv =
    "export function Card(props: { pick: () => void }) {\n"
    "  return (\n"
    "    <div className=\"card\" onClick={props.pick}>\n"
    "      Pick\n"
    "    </div>\n"
    "  );\n"
    "}\n";

// `kCanary` matches the canary rules and `kClean` matches no rule, so swapping one for the other
// flips a file between violating and passing.
const std::string kCanary = "__kestrane_canary__();\n";
const std::string kClean = "export const ok = 1;\n";

// Arguments for a run that checks the index, using the repository's own configuration file.
std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }

// Findings are not assumed to come back in any order, so the file names are sorted before
// comparison; duplicates are kept, one per finding.
std::vector<std::string> sorted_files(const std::vector<Violation>& violations) {
  std::vector<std::string> files;
  for (const auto& v : violations) files.push_back(v.file);
  std::sort(files.begin(), files.end());
  return files;
}

// Splits PATH on ':' and returns the first directory holding `name`, skipping empty entries; an
// unset PATH gives an empty stream and an empty result. For PATH "/usr/bin::/bin" it tries
// /usr/bin/git, then /bin/git.
fs::path find_on_path(std::string_view name) {
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && fs::exists(fs::path(dir) / name)) return fs::path(dir) / name;
  return {};
}

// A repository that has this project's rules and node_modules, as a user's project
// that installed the pinned tools would.
class Structural : public ::testing::Test {
 protected:
  // Fatal if the pinned tool is absent. node_modules is linked rather than copied, while the rules
  // are copied so a test may delete some of them without touching the source tree; the .gitignore
  // keeps the link out of commits.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kSource / "node_modules/.bin/ast-grep"))
        << "the pinned ast-grep is missing: run scripts/setup (npm ci) in " << kSource;
    fs::create_directory_symlink(kSource / "node_modules", repo.path("node_modules"));
    fs::copy(kSource / "rules", repo.path("rules"), fs::copy_options::recursive);
    repo.write(".gitignore", "node_modules\n");
  }

  // The repository holds its copy of this project's rules (the canaries among them),
  // and its configuration says to use it.
  void write_config(const std::string& toml) const { repo.write_config("builtinRulesFromRepository = true\n" + toml); }

  // A PATH holding git and, when given, a scripted ast-grep; nothing else.
  std::string path_with(const std::string& ast_grep_script = "") const {
    // The bin directory sits beside the repository, so it is never staged. The git link is made
    // only when absent because `create_symlink` fails on an existing entry, which lets later calls
    // reuse the directory.
    fs::path bin = repo.root().parent_path() / "bin";
    fs::create_directories(bin);
    if (!fs::exists(bin / "git")) fs::create_symlink(find_on_path("git"), bin / "git");
    if (!ast_grep_script.empty()) {
      write_file(bin / "ast-grep", "#!/bin/sh\n" + ast_grep_script + "\n");
      fs::permissions(bin / "ast-grep", fs::perms::owner_all);
    }
    // A single environment assignment, handed to `repo.run` so the binary sees only these
    // programs.
    return "PATH=" + bin.string();
  }

  // A config that fails to load is recorded as a non-fatal failure, and a default `Config` lets
  // the test carry on and report further mismatches.
  Config load() const {
    auto config = load_config(repo.path(kCfg).string());
    EXPECT_TRUE(config.has_value()) << config.error();
    return config.value_or(Config{});
  }

  TempRepo repo;
};

// One staged file under six configurations: whether the div rule fires, at what severity and
// whether it blocks follows only the a11y setting and `astDisable`.
TEST_F(Structural, DivOnClickFollowsTheA11ySubModule) {
  struct Case {
    const char* config;
    int status;
    const char* line;  // expected report line, or nullptr for none
  };
  // true gives HIGH and blocks, "critical" gives CRITICAL, "advisory" gives MEDIUM with exit 0; an
  // empty config, a11y off with another UX module on, or the rule disabled all give nothing.
  const std::vector<Case> cases = {
      {"[ux]\na11y = true\n", 1, "[HIGH] ux-div-onclick src/Card.tsx:3\n"},
      {"[ux]\na11y = \"critical\"\n", 1, "[CRITICAL] ux-div-onclick src/Card.tsx:3\n"},
      // medium does not block commits: it is shown as advice
      {"[ux]\na11y = \"advisory\"\n", 0,
       "KESTRANE advisory: 1 finding(s) that do not block\n  [MEDIUM] ux-div-onclick src/Card.tsx:3 <div"},
      {"", 0, nullptr},
      {"[ux]\na11y = false\ncls = true\n", 0, nullptr},
      {"astDisable = [\"ux-div-onclick\"]\n[ux]\na11y = true\n", 0, nullptr},
  };
  repo.write("src/Card.tsx", kClickableDiv);
  repo.stage({"src/Card.tsx"});
  // The staged file stays the same for every case; only the configuration is rewritten on each
  // pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    write_config(c.config);
    auto r = repo.run(staged());
    std::string visible = strip_ansi(r.err);
    EXPECT_EQ(r.exitCode, c.status) << visible;
    // In no case may a note about the tool itself appear, so every outcome comes from a scan that
    // ran.
    EXPECT_EQ(visible.find("KESTRANE: ast-grep"), std::string::npos) << visible;
    // Advice is matched as a substring of its own listing, while a blocking finding must appear
    // under the "── ast ──" header followed by its "×" source line.
    if (c.line && c.status == 0) {
      EXPECT_NE(visible.find(c.line), std::string::npos) << visible;
    } else if (c.line) {
      EXPECT_NE(
          visible.find(std::string("── ast ──\n") + c.line + "  × <div className=\"card\" onClick={props.pick}>\n"),
          std::string::npos)
          << visible;
    } else {
      // Even a non-blocking mention of the rule would fail these cases.
      EXPECT_EQ(visible.find("ux-div-onclick"), std::string::npos) << visible;
    }
  }
}

TEST_F(Structural, CanaryBlocksStagedTypeScriptAndTsx) {
  write_config("");
  repo.write("src/a.ts", "__kestrane_canary__();\n");
  repo.write("src/b.tsx", "export const B = () => {\n  __kestrane_canary__();\n  return <p />;\n};\n");
  repo.write("src/c.js", "__kestrane_canary__();\n");
  repo.stage({"src/a.ts", "src/b.tsx", "src/c.js"});
  auto r = repo.run(staged());
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  EXPECT_NE(visible.find("[HIGH] kestrane-canary src/a.ts:1\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("[HIGH] kestrane-canary-tsx src/b.tsx:2\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("2 violation(s) in 2 file(s)."), std::string::npos) << visible;
}

// A staged run checks what is committed, whatever the working tree holds.
TEST_F(Structural, StagedRunsCheckTheIndexNotTheWorkingTree) {
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> prepare;
    int status;
  };
  // The cases run in order and share one repository; each ends with a commit, so the next one
  // starts from a clean index.
  const std::vector<Case> cases = {
      {"violation staged, fixed on disk", "src/fixed.ts",
       [&] {
         repo.write("src/fixed.ts", kCanary);
         repo.stage({"src/fixed.ts"});
         repo.write("src/fixed.ts", kClean);
       },
       1},
      {"clean staged, violation on disk", "src/dirty.ts",
       [&] {
         repo.write("src/dirty.ts", kClean);
         repo.stage({"src/dirty.ts"});
         repo.write("src/dirty.ts", kCanary);
       },
       0},
      {"deleted from the index, still on disk", "src/untracked.ts",
       [&] {
         // The file is committed and then dropped from the index, so the staged change is a
         // deletion while the violating text stays on disk unchecked.
         repo.write("src/untracked.ts", kCanary);
         repo.commit_all("violation");
         repo.git({"rm", "-q", "--cached", "src/untracked.ts"});
       },
       0},
  };
  // The setup commit holds the config, the rules and the .gitignore, so the first case's staged
  // change is just its own file.
  write_config("");
  repo.commit_all("setup");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    auto r = repo.run(staged());
    std::string visible = strip_ansi(r.err);
    EXPECT_EQ(r.exitCode, c.status) << visible;
    if (c.status == 1) {
      EXPECT_NE(visible.find("[HIGH] kestrane-canary " + c.path + ":1\n  × __kestrane_canary__();\n"),
                std::string::npos)
          << visible;
    } else {
      EXPECT_EQ(visible.find("kestrane-canary"), std::string::npos) << visible;
    }
    // This commits whatever the index holds, including the violating version from the first case.
    repo.commit_all(c.name);
  }
}

// Names are passed to ast-grep and read back exactly, whatever bytes they hold.
TEST_F(Structural, AwkwardNamesAreReportedExactly) {
  // The names cover a leading dash that could pass for an option, a space, both quote marks, a tab
  // and two-byte UTF-8 letters.
  write_config("");
  const std::vector<std::string> names = {"src/-dash.ts", "src/a b.ts", "src/q'uote\".ts", "src/t\tab.ts",
                                          "src/\xC3\xB1\xC3\xA9.tsx"};
  for (const auto& name : names) repo.write(name, kCanary);
  repo.stage(names);
  for (const auto& name : names) repo.write(name, kClean);  // only the index violates
  Config config = load();

  // With `IndexContent`, runAstGrep scans the staged blobs; the working tree now holds `kClean`,
  // so findings prove the index was read.
  IndexContent index(config.root, names);
  auto from_index = structural::runAstGrep(config, names, false, &index);
  // gtest evaluates the streamed message only on failure, so `front()` is reached only when
  // `messages` is non-empty.
  EXPECT_TRUE(from_index.messages.empty()) << from_index.messages.front();
  // Sorted to match `sorted_files`; "src/-dash.ts" comes first because '-' sorts before the
  // letters.
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_files(from_index.violations), expected);

  auto r = repo.run(staged());
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  EXPECT_NE(visible.find("5 violation(s) in 5 file(s)."), std::string::npos) << visible;
  EXPECT_NE(visible.find("[HIGH] kestrane-canary src/-dash.ts:1\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("[HIGH] kestrane-canary src/a b.ts:1\n"), std::string::npos) << visible;

  // Names that ast-grep cannot take as arguments (not UTF-8) or that hold a line feed,
  // from the working tree.
  const std::vector<std::string> odd = {"src/bad\xFF.ts", "src/new\nline.ts", "src/plain.ts"};
  // Written but never staged, and scanned without `IndexContent`, so this call reads the working
  // tree.
  for (const auto& name : odd) repo.write(name, kCanary);
  auto from_disk = structural::runAstGrep(config, odd, false);
  EXPECT_TRUE(from_disk.messages.empty()) << from_disk.messages.front();
  // `odd` needs no sorting: by byte order "b" < "n" < "p", so it already equals its sorted form.
  EXPECT_EQ(sorted_files(from_disk.violations), odd);
}

// Every fixture finding is real and every rule has one; the negative examples stay quiet.
TEST_F(Structural, FixturesTriggerEveryRuleAndNegativesNone) {
  // Every UX sub-module is switched on so that each UX rule is loaded.
  write_config("[ux]\na11y = true\ncls = true\nfeedback = true\nadvisory = true\n");
  Config config = load();

  auto fixtures = structural::runAstGrep(config, config.fixtureDirs, true);
  EXPECT_TRUE(fixtures.ran);
  EXPECT_TRUE(fixtures.messages.empty()) << fixtures.messages.front();
  std::vector<std::string> found;
  // Each finding becomes "file name rule id"; a fixture with three positive examples yields three
  // identical entries, as `expected` lists.
  for (const auto& v : fixtures.violations) found.push_back(fs::path(v.file).filename().string() + " " + v.ruleId);
  std::sort(found.begin(), found.end());
  const std::vector<std::string> expected = {
      "canary.ts kestrane-canary",
      "canary.tsx kestrane-canary-tsx",
      "ux-anchor-no-href.tsx ux-anchor-no-href",
      "ux-anchor-no-href.tsx ux-anchor-no-href",
      "ux-async-onclick-no-disable.tsx ux-async-onclick-no-disable",
      "ux-async-onclick-no-disable.tsx ux-async-onclick-no-disable",
      "ux-button-no-type.tsx ux-button-no-type",
      "ux-button-no-type.tsx ux-button-no-type",
      "ux-div-onclick.tsx ux-div-onclick",
      "ux-div-onclick.tsx ux-div-onclick",
      "ux-img-no-alt.tsx ux-img-no-alt",
      "ux-img-no-alt.tsx ux-img-no-alt",
      "ux-img-no-dimensions.tsx ux-img-no-dimensions",
      "ux-img-no-dimensions.tsx ux-img-no-dimensions",
      "ux-img-no-dimensions.tsx ux-img-no-dimensions",
      "ux-media-no-dimensions.tsx ux-media-no-dimensions",
      "ux-media-no-dimensions.tsx ux-media-no-dimensions",
      "ux-media-no-dimensions.tsx ux-media-no-dimensions",
      "ux-modal-no-close.tsx ux-modal-no-close",
      "ux-modal-no-close.tsx ux-modal-no-close",
      "ux-modal-no-close.tsx ux-modal-no-close",
  };
  EXPECT_EQ(found, expected);
  // Each finding must come from the ast engine, carry a resolution and fall under the convention
  // category.
  for (const auto& v : fixtures.violations) {
    EXPECT_EQ(v.engine, "ast");
    EXPECT_FALSE(v.resolution.empty()) << v.ruleId << ": the note must carry a resolution";
    EXPECT_EQ(v.category, "convention") << v.ruleId;
  }

  // The negative examples must produce no finding at all; each stray one is reported with its
  // location.
  auto negatives =
      structural::runAstGrep(config, std::vector<std::string>{(kSource / "tests/fixtures/structural").string()}, true);
  EXPECT_TRUE(negatives.ran);
  EXPECT_TRUE(negatives.messages.empty());
  for (const auto& v : negatives.violations) ADD_FAILURE() << v.ruleId << " fired on " << v.file << ":" << v.line;
}

// A scan loads a module rule, and hands over a file, only where the rule's text condition
// holds: every condition must hold wherever its rule really matches, in both dialects.
TEST_F(Structural, ModuleConditionsHoldWhereTheirRulesMatch) {
  // Every structural module is switched on so that each module rule can be loaded.
  write_config(
      "[structural]\ntypes = true\nerrors = true\nstubs = true\ndynamic-code = true\nsecurity = true\n"
      "tests = true\n");
  Config config = load();
  auto scan = structural::runAstGrep(config, config.fixtureDirs, true);
  ASSERT_TRUE(scan.ran);
  std::set<std::string> matched;
  for (const auto& v : scan.violations) {
    // Rules outside any module are skipped because they have no text condition to test.
    if (!rules::ast_module_of(v.ruleId)) continue;
    // Relative paths are resolved against the repository root before the file is read.
    const fs::path file = fs::path(v.file).is_absolute() ? fs::path(v.file) : repo.path(v.file);
    const std::string text = read_file(file);
    // Given only this rule and the text it matched, the condition must keep the rule; an empty
    // result means the scan would have skipped a real match.
    EXPECT_EQ(structural::rules_with_a_chance(text, {v.ruleId}), std::vector<std::string_view>{v.ruleId})
        << v.ruleId << " matches " << v.file << ":" << v.line << " where its condition rules it out";
    // Dialect comes from the extension: only .tsx counts as tsx, and anything else counts as ts.
    matched.insert(v.ruleId + (file.extension() == ".tsx" ? " tsx" : " ts"));
  }
  // Each id of each module must have a fixture match in both dialects.
  for (const auto& module : rules::ast_modules())
    for (auto id : module.ids)
      for (const char* dialect : {" ts", " tsx"})
        EXPECT_TRUE(matched.contains(std::string(id) + dialect)) << id << dialect << ": no fixture shows it";
}

// ast-grep is started only for files its rules' languages cover, and then once: with
// only the UX rules (Tsx), a commit of .ts files starts nothing and says nothing.
TEST_F(Structural, AstGrepStartsOnlyForFilesItsRulesCover) {
  // Without the baseline ast rules only the UX rules remain, and without node_modules the pinned
  // program is gone, so the scripted one on PATH is used.
  fs::remove_all(repo.path("rules/baseline/ast"));
  fs::remove(repo.path("node_modules"));
  write_config("[ux]\na11y = true\n");
  const fs::path runs = repo.root().parent_path() / "ast-grep-runs";
  // The script logs its first argument to `runs` and prints an empty JSON array, meaning no
  // findings.
  const std::string path = path_with("echo \"$1\" >> '" + runs.string() + "'; echo '[]'");

  repo.write("src/a.ts", kClean);
  repo.stage({"src/a.ts"});
  // A .ts-only commit must not start the program at all: exit 0, no output and no log file.
  auto typescript = repo.run(staged(), {path});
  EXPECT_EQ(typescript.exitCode, 0) << typescript.err;
  EXPECT_EQ(typescript.err, "");
  EXPECT_FALSE(fs::exists(runs));

  repo.write("src/b.tsx", kClean);
  repo.stage({"src/b.tsx"});
  // src/a.ts is still staged, yet the log shows a single `scan` start for the commit holding both
  // files.
  auto tsx = repo.run(staged(), {path});
  EXPECT_EQ(tsx.exitCode, 0) << tsx.err;
  EXPECT_EQ(read_file(runs), "scan\n");
}

TEST_F(Structural, ToolProblemsBecomeNotesAndNeverBlock) {
  repo.write("src/b.tsx", "export const B = () => {\n  __kestrane_canary__();\n  return <p />;\n};\n");
  repo.stage({"src/b.tsx"});

  // One rule file that ast-grep cannot read silences every rule: say so.
  write_config("astRules = \"ast\"\n");
  repo.write(".kestrane/ast/broken.yml",
             "id: broken\nlanguage: Tsx\nnote:\n  severity: high\nrule:\n  pattern: __kestrane_canary__($$$)\n");
  auto broken = repo.run(staged());
  std::string visible = strip_ansi(broken.err);
  // A rule file that cannot be read gives exit 0 with two notes, one saying no structural rule was
  // checked and one carrying the tool's stderr.
  EXPECT_EQ(broken.exitCode, 0) << visible;
  EXPECT_NE(visible.find("⚠ KESTRANE: ast-grep: ast-grep JSON parse error: ast-grep printed no output (exit status 8)"
                         " — no structural rule was checked; a rule file is probably invalid\n"),
            std::string::npos)
      << visible;
  EXPECT_NE(visible.find("⚠ KESTRANE: ast-grep: ast-grep stderr: Error: Cannot parse rule "), std::string::npos)
      << visible;
  fs::remove(repo.path(".kestrane/ast/broken.yml"));

  // No pinned program and none on PATH.
  fs::remove(repo.path("node_modules"));
  // With the link removed and a PATH holding only git, the binary cannot be found and the run
  // still exits 0.
  write_config("");
  auto missing = repo.run(staged(), {path_with()});
  EXPECT_EQ(missing.exitCode, 0) << missing.err;
  EXPECT_EQ(missing.err, "⚠ KESTRANE: ast-grep binary not found (npm i -g @ast-grep/cli) — bucket-B rules SKIPPED\n");
  // A commit with nothing ast-grep reads does not look for it, so says nothing.
  repo.git({"reset", "-q"});
  // Only .js files are checked after the reset, so the commit holds nothing ast-grep reads.
  write_config("exts = [\".js\"]\n");
  repo.write("src/c.js", kClean);
  repo.stage({"src/c.js"});
  auto nothing = repo.run(staged(), {path_with()});
  EXPECT_EQ(nothing.exitCode, 0) << nothing.err;
  EXPECT_EQ(nothing.err, "");
  // Restores the staged .tsx file and the default configuration for the PATH case.
  repo.git({"reset", "-q"});
  repo.stage({"src/b.tsx"});
  write_config("");

  // A program from PATH is used, with a warning.
  auto from_path = repo.run(staged(), {path_with("[ \"$1\" = --version ] && echo 'ast-grep 0.0.1' || echo '[]'")});
  EXPECT_EQ(from_path.exitCode, 0) << from_path.err;
  EXPECT_EQ(from_path.err,
            "⚠ KESTRANE: ast-grep: ast-grep: using PATH binary (version not pinned — results may differ from CI)\n");
}

// A structural module's rule and a regex rule finding one fault on one line report it
// once, as the structural finding; test files get the tests module and nothing else of
// it; a baseline written for the regex finding still covers the structural one.
TEST_F(Structural, ModulesJudgeTheirFilesAndReplaceRegexTwins) {
  const std::string regex_only = "baseline = [\"as-any\"]\n";
  const std::string with_modules = regex_only + "[structural]\ntypes = true\ntests = true\n";
  repo.write("src/old.ts", "export const legacy = {} as any;\n");
  repo.write_config(regex_only);
  repo.commit_all();
  auto baseline = repo.run({"baseline", "--config", kCfg});
  ASSERT_EQ(baseline.exitCode, 0) << baseline.err;

  repo.write_config(with_modules);
  // old.ts keeps its baselined first line and gains a clean second one.
  repo.write("src/old.ts", "export const legacy = {} as any;\nexport const more = 1;\n");
  repo.write("src/new.ts", "export const v = {} as  any;\n");
  repo.write("src/new.test.ts", "const w = {} as any;\nit.skip(\"adds\", () => {});\n");
  repo.stage({kCfg, "src/old.ts", "src/new.ts", "src/new.test.ts"});
  // JSON output lets the test compare engine, rule, file and line exactly.
  auto r = repo.run({"--staged", "--config", kCfg, "--format", "json"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  auto doc = util::parse_json(r.out);
  ASSERT_TRUE(doc.has_value()) << r.out;
  std::vector<std::string> found;
  // The findings are compared in the order the JSON lists them: no regex twin survives, and the
  // test file's `as any` is not reported.
  for (const auto& v : (*doc)["violations"])
    found.push_back(v["engine"].get<std::string>() + " " + v["ruleId"].get<std::string>() + " " +
                    v["file"].get<std::string>() + ":" + std::to_string(v["line"].get<int>()));
  EXPECT_EQ(found, (std::vector<std::string>{"ast test-skipped-or-focused src/new.test.ts:2",
                                             "ast type-escape-any src/new.ts:1"}));
  EXPECT_EQ((*doc)["baselined"], 1);  // src/old.ts:1, known to the baseline as as-any-cast
}

}  // namespace
}  // namespace kestrane::test
