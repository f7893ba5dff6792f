// The knip checker through the built binary: the project's pinned knip on a tiny
// project, fake knip scripts for the ways a tool can fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// The knip section makes src/main.ts the entry and every .ts file under src the project; one test
// overwrites this file without the section to trigger the no-config skip.
const std::string kPackageJson =
    "{\n  \"name\": \"fixture\",\n  \"private\": true,\n  \"knip\": {\n    \"entry\": [\"src/main.ts\"],\n"
    "    \"project\": [\"src/**/*.ts\"]\n  }\n}\n";

// main.ts imports used from a.ts, so the starting project has no unused export or file for knip to
// report.
class KnipGate : public CheckerGate {
 protected:
  KnipGate() : CheckerGate("knip") {}

  void SetUp() override {
    repo.write_config("[checkers.knip]\n");
    repo.write("package.json", kPackageJson);
    repo.write("src/main.ts", "import { used } from \"./a\";\nexport const total: number = used + 1;\n");
    repo.write("src/a.ts", "export const used = 1;\n");
    // Staged, not committed: each staged() run checks these files as part of the pending commit.
    repo.stage({"package.json", "src/main.ts", "src/a.ts"});
  }
};

TEST_F(KnipGate, UnusedExportAndFileBlockUntilRemoved) {
  use_real_tool();
  repo.write("src/a.ts", "export const used = 1;\nexport const unusedThing = 2;\n");
  repo.write("src/old.ts", "export const old = 3;\n");
  repo.stage({"src/a.ts", "src/old.ts"});
  auto blocked = repo.run(staged());
  std::string visible = strip_ansi(blocked.err);
  EXPECT_EQ(blocked.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible,
                  "── checker:knip ──\n"
                  "[HIGH] knip-exports src/a.ts:2\n"
                  "  × unused exports: unusedThing\n"
                  "  ✓ Remove the unused export (or its consumer was deleted by mistake).\n"))
      << visible;
  EXPECT_TRUE(has(visible,
                  "[HIGH] knip-files src/old.ts:1\n"
                  "  × unused file: src/old.ts\n"
                  "  ✓ Delete the unused file (or wire it in if it was meant to be used).\n"))
      << visible;
  EXPECT_FALSE(has(visible, "KESTRANE: knip")) << visible;  // no tool notes
  EXPECT_EQ(health().consecutiveFailures, 0u);

  // Reverting the export and staging the deletion of old.ts clears both findings, and the clean
  // run prints nothing about knip.
  repo.write("src/a.ts", "export const used = 1;\n");
  fs::remove(repo.path("src/old.ts"));
  repo.stage({"src/a.ts", "src/old.ts"});
  auto clean = repo.run(staged());
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(has(clean.err, "knip")) << clean.err;
}

// No knip binary is installed yet, so the checker is skipped with a note, and the same reason is
// stored as the checker's last error.
TEST_F(KnipGate, RunsOnlyWithLocalKnipAndAConfig) {
  auto none = repo.run(staged());
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(has(none.err, "⚠ KESTRANE: skipped: knip (no local knip binary)\n")) << none.err;
  EXPECT_EQ(health().lastError, "skipped: no local knip binary");

  // The fake records its arguments in args.txt; with no knip section in package.json the skip
  // happens before the tool runs, so args.txt never appears.
  fake_tool("#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\necho '{}'\n");
  repo.write("package.json", "{\"name\": \"fixture\"}\n");
  auto unconfigured = repo.run(staged());
  EXPECT_TRUE(has(unconfigured.err, "⚠ KESTRANE: skipped: knip (no knip config)\n")) << unconfigured.err;
  EXPECT_FALSE(fs::exists(repo.path("args.txt")));

  // Each of these files alone counts as a knip config, and the fake's empty JSON object yields no
  // findings and no notes.
  for (const char* config : {"knip.json", "knip.jsonc", "knip.config.ts", "knip.config.js"}) {
    repo.write(config, "{}\n");
    auto configured = repo.run(staged());
    EXPECT_EQ(configured.exitCode, 0) << config;
    EXPECT_FALSE(has(configured.err, "knip")) << config << ": " << configured.err;
    // knip's cache is in the user's cache directory, under the repository's key.
    const std::string args = read_file(repo.path("args.txt"));
    // Only the prefix up to "repo-" is compared, since the rest of the cache path is the
    // repository's key.
    const std::string head = "--reporter\njson\n--no-exit-code\n--cache\n--cache-location\n" + repo.home().string() +
                             "/.cache/kestrane/repo-";
    EXPECT_EQ(args.substr(0, head.size()), head) << config << ": " << args;
    fs::remove(repo.path(config));
    fs::remove(repo.path("args.txt"));
  }
}

// Every broken tool lets the commit through with exit 0 and a note, and counts as at least one
// consecutive failure; a crash with nothing on stdout and a report cut short by kill both surface
// as a JSON parse error.
TEST_F(KnipGate, BrokenToolsFailOpenWithANote) {
  struct Case {
    std::string name;
    std::string script;
    bool executable;
    std::string note;  // the start of the note after "⚠ KESTRANE: knip: "
  };
  const std::vector<Case> cases{
      {"not executable", "#!/bin/sh\nexit 0\n", false, "knip failed: Permission denied\n"},
      {"crash", "#!/bin/sh\necho 'Error: cannot load config' >&2\nexit 2\n", true, "knip JSON parse error: "},
      {"garbage", "#!/bin/sh\nprintf '\\377garbage {{{'\n", true, "knip JSON parse error: "},
      {"killed mid-report", "#!/bin/sh\nprintf '{\"files\":['\nkill -9 $$\n", true, "knip JSON parse error: "},
  };
  for (const auto& c : cases) {
    fake_tool(c.script, c.executable);
    auto r = repo.run(staged());
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_TRUE(has(r.err, "⚠ KESTRANE: knip: " + c.note)) << c.name << ": " << r.err;
    EXPECT_GE(health().consecutiveFailures, 1u) << c.name;
  }
}

}  // namespace
}  // namespace kestrane::test
