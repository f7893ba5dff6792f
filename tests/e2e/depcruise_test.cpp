// The depcruise checker through the built binary: the project's pinned dependency-cruiser
// on a real forbidden import, fake depcruise scripts for the ways the tool can fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Two rules: ui-not-db is an error for any import from src/ui into src/db, and no-orphans is only
// info, which the first test checks never reaches the report.
const std::string kRules =
    "module.exports = {\n"
    "  forbidden: [\n"
    "    { name: \"ui-not-db\", severity: \"error\", from: { path: \"^src/ui\" }, to: { path: \"^src/db\" } },\n"
    "    { name: \"no-orphans\", severity: \"info\", from: { orphan: true }, to: {} },\n"
    "  ],\n"
    "};\n";

// Each test starts from a committed repository with the checker switched on, the rules file in
// place and two modules that do not import each other, so only what a test stages is new.
class DepcruiseGate : public CheckerGate {
 protected:
  DepcruiseGate() : CheckerGate("depcruise") {}

  void SetUp() override {
    repo.write_config("[checkers.depcruise]\n");
    repo.write(".kestrane/depcruise.cjs", kRules);
    repo.write("src/db/query.ts", "export const q = (): number => 1;\n");
    repo.write("src/ui/view.ts", "export const view = (): number => 2;\n");
    repo.commit_all();
  }

  // A depcruise that records its arguments, then runs `body`.
  void fake_depcruise(std::string_view body, bool executable = true) {
    // The script writes each argument on its own line to args.txt, which the tests read back from
    // the repository root; `body` then decides what the tool prints and how it exits.
    fake_tool("#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n" + std::string(body), executable);
  }
};

TEST_F(DepcruiseGate, ForbiddenImportBlocksUntilRemoved) {
  // The real tool is needed here so the import is actually resolved and judged against kRules.
  use_real_tool();
  repo.write("src/ui/view.ts", "import { q } from \"../db/query\";\nexport const view = (): number => q();\n");
  repo.stage({"src/ui/view.ts"});
  auto blocked = repo.run(staged());
  std::string visible = strip_ansi(blocked.err);
  EXPECT_EQ(blocked.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible,
                  "── checker:depcruise ──\n"
                  "[CRITICAL] depcruise-ui-not-db src/ui/view.ts:1\n"
                  "  × src/ui/view.ts → src/db/query.ts violates ui-not-db\n"
                  "  ✓ Respect the dependency rule — restructure the import, do not relax the rule.\n"))
      << visible;
  EXPECT_FALSE(has(visible, "no-orphans")) << visible;  // info breaches are dropped
  EXPECT_FALSE(has(visible, "KESTRANE: depcruise")) << visible;
  // A run that finds a breach is still a working tool run, so the failure count stays at zero.
  EXPECT_EQ(health().consecutiveFailures, 0u);

  // Taking the import out makes the same staged run clean, and the checker then prints nothing at
  // all.
  repo.write("src/ui/view.ts", "export const view = (): number => 3;\n");
  repo.stage({"src/ui/view.ts"});
  auto clean = repo.run(staged());
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(has(clean.err, "depcruise")) << clean.err;
}

TEST_F(DepcruiseGate, ArgumentsNameTheRulesFileAndRoots) {
  fake_depcruise("echo '{\"modules\": []}'\n");
  repo.write("src/ui/view.ts", "export const view = (): number => 3;\n");
  repo.stage({"src/ui/view.ts"});
  const std::string root = repo.root().string();

  struct Case {
    std::string toml;
    std::string args;
  };
  // A commit is cruised from its own files.
  const std::vector<Case> cases{
      {"[checkers.depcruise]\n",
       "--config\n" + root + "/.kestrane/depcruise.cjs\n--output-type\njson\nsrc/ui/view.ts\n"},
      // A rules setting naming a missing file falls back to the scaffolded one.
      {"roots = [\"src\", \"lib\"]\n[checkers.depcruise]\nrules = \"missing.cjs\"\n",
       "--config\n" + root + "/.kestrane/depcruise.cjs\n--output-type\njson\nsrc/ui/view.ts\n"},
      {"[checkers.depcruise]\nrules = \"../deps.json\"\n",
       "--config\n" + root + "/.kestrane/../deps.json\n--output-type\njson\nsrc/ui/view.ts\n"},
  };
  // These files exist so the lib root and the ../deps.json rules path name real paths; a staged
  // run still passes only the staged file, whatever the roots say.
  repo.write("lib/x.ts", "export const x = 1;\n");
  repo.write("deps.json", "{}\n");
  for (const auto& c : cases) {
    repo.write_config(c.toml);
    repo.stage({".kestrane/config.toml"});  // a tracked configuration counts as staged
    auto r = repo.run(staged());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(has(r.err, "depcruise")) << c.toml << r.err;  // output without a summary: nothing to say
    EXPECT_EQ(read_file(repo.path("args.txt")), c.args) << c.toml;
  }
  // A whole-project run (the baseline) cruises the roots.
  repo.write_config(cases[1].toml);
  // With roots src and lib and a rules setting naming a missing file, a whole-project run passes
  // the roots in their configured order and still falls back to the scaffolded rules file.
  repo.run({"baseline", "--config", kCfg});
  EXPECT_EQ(read_file(repo.path("args.txt")),
            "--config\n" + root + "/.kestrane/depcruise.cjs\n--output-type\njson\nsrc\nlib\n");
}

// Each broken tool lets the commit through (exit 0), prints a note and counts one failure in the
// checker's health.
TEST_F(DepcruiseGate, BrokenToolsFailOpenWithANote) {
  repo.write("src/ui/view.ts", "export const view = (): number => 3;\n");
  repo.stage({"src/ui/view.ts"});
  struct Case {
    std::string name;
    std::string body;
    bool executable;
    std::string note;  // start of the note after "⚠ KESTRANE: depcruise: "
  };
  const std::vector<Case> cases{
      {"not executable", "exit 0\n", false, "depcruise failed: Permission denied\n"},
      {"unsupported node (empty output)", "echo 'ERROR: Your node version (20.20.2) is not supported.' >&2\nexit 1\n",
       true, "depcruise JSON parse error: "},
      {"garbage", "printf '\\377garbage {{{'\n", true, "depcruise JSON parse error: "},
  };
  for (const auto& c : cases) {
    // Clearing the health file before each case makes every case start from zero, so each expects
    // exactly one consecutive failure.
    fs::remove(repo.path(".kestrane/cache/checker-health.json"));
    fake_depcruise(c.body, c.executable);
    auto r = repo.run(staged());
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(has(r.err, "⚠ KESTRANE: depcruise: " + c.note)) << c.name << ": " << r.err;
    EXPECT_EQ(health().consecutiveFailures, 1u) << c.name;
  }

  // Without a rules file the checker is skipped with a note instead of run; removing node_modules
  // as well takes away the local tool, and the note then names the missing binary.
  fs::remove(repo.path(".kestrane/depcruise.cjs"));
  auto no_rules = repo.run(staged());
  EXPECT_TRUE(has(no_rules.err, "⚠ KESTRANE: skipped: depcruise (no depcruise rules file)\n")) << no_rules.err;
  fs::remove_all(repo.path("node_modules"));
  auto no_tool = repo.run(staged());
  EXPECT_TRUE(has(no_tool.err, "⚠ KESTRANE: skipped: depcruise (no local depcruise binary)\n")) << no_tool.err;
}

}  // namespace
}  // namespace kestrane::test
