// The type-coverage checker through the built binary: the project's pinned
// type-coverage on a tiny project, fake scripts for the ways a tool can fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// A strict tsconfig that loads no ambient type packages and includes only src, so the tool sees
// just the files each test writes there.
const std::string kTsconfig =
    "{\n  \"compilerOptions\": {\n    \"strict\": true,\n    \"types\": []\n  },\n  \"include\": [\"src\"]\n}\n";

// Every test starts from a config that turns the checker on, a tsconfig, and one fully typed file
// that is staged. A run therefore finds nothing until a test adds to it.
class TypeCoverageGate : public CheckerGate {
 protected:
  TypeCoverageGate() : CheckerGate("type-coverage") {}

  void SetUp() override {
    // The section header alone, with no keys, enables the checker. Because the text names a
    // checker, write_config also puts an unbounded checker budget in front of it.
    repo.write_config("[checkers.type-coverage]\n");
    repo.write("tsconfig.json", kTsconfig);
    repo.write("src/ok.ts", "export const one: number = 1;\n");
    repo.stage({"tsconfig.json", "src/ok.ts"});
  }
};

TEST_F(TypeCoverageGate, ImplicitAnyBlocksUntilTyped) {
  use_real_tool();
  repo.write("src/parse.ts", "// settings\nexport const value = JSON.parse(\"1\");\n");
  repo.stage({"src/parse.ts"});
  auto blocked = repo.run(staged());
  std::string visible = strip_ansi(blocked.err);
  EXPECT_EQ(blocked.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible,
                  "── checker:type-coverage ──\n"
                  "[HIGH] type-coverage-uncovered src/parse.ts:2\n"
                  "  × implicitly any: value\n"
                  "  ✓ Type this expression precisely.\n"))
      << visible;
  // A finding is not a failure of the tool: no KESTRANE note is printed, and the health entry's
  // failure count stays at zero.
  EXPECT_FALSE(has(visible, "KESTRANE: type-coverage")) << visible;  // no tool notes
  EXPECT_EQ(health().consecutiveFailures, 0u);

  repo.write("src/parse.ts", "// settings\nexport const value = Number(\"1\");\n");
  repo.stage({"src/parse.ts"});
  auto clean = repo.run(staged());
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(has(clean.err, "type-coverage")) << clean.err;
}

// Before any fake tool is written, node_modules holds no binary. The run passes but reports a
// skip, and the health entry records it as its last error.
TEST_F(TypeCoverageGate, RunsOnlyWithATsconfigAndALocalTool) {
  auto none = repo.run(staged());
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(has(none.err, "⚠ KESTRANE: skipped: type-coverage (no local type-coverage binary)\n")) << none.err;
  EXPECT_EQ(health().lastError, "skipped: no local type-coverage binary");

  // The fake tool writes its arguments to args.txt. Since that file never appears, the checker did
  // not start the tool once tsconfig.json was gone.
  fake_tool("#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n");
  fs::remove(repo.path("tsconfig.json"));
  auto no_project = repo.run(staged());
  EXPECT_TRUE(has(no_project.err, "⚠ KESTRANE: skipped: type-coverage (no tsconfig.json)\n")) << no_project.err;
  EXPECT_FALSE(fs::exists(repo.path("args.txt")));
}

// Each case swaps the script in for the tool and checks the exit code, a piece of the visible
// output and the health entry. Only findings give exit code 1; every failure of the tool itself
// gives 0 plus a note.
TEST_F(TypeCoverageGate, ToolOutcomes) {
  struct Case {
    std::string name;
    std::string script;
    bool executable;
    int exitCode;
    std::string expected;  // a part of the visible output; empty: no type-coverage output at all
  };
  const std::string note = "⚠ KESTRANE: type-coverage: type-coverage failed: ";
  const std::vector<Case> cases{
      {"not executable", "#!/bin/sh\nexit 0\n", false, 0, note + "Permission denied\n"},
      {"crash", "#!/bin/sh\necho >&2\necho 'TypeError: Cannot read properties of undefined' >&2\nexit 1\n", true, 0,
       note + "exit status 1: TypeError: Cannot read properties of undefined\n"},
      {"no compiler API",
       "#!/bin/sh\necho 'type-coverage needs the TypeScript compiler API (ts.createProgram), which "
       "typescript@7.0.2 does not export.'\necho 'src/x.js:1:1: not a finding'\nexit 1\n",
       true, 0,
       note + "exit status 1: type-coverage needs the TypeScript compiler API (ts.createProgram), which "
              "typescript@7.0.2 does not export.\n"},
      {"silent failure", "#!/bin/sh\nexit 3\n", true, 0, note + "exit status 3 with no findings\n"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", true, 0, note + "killed by signal 9 (SIGKILL)\n"},
      {"garbage, exit 0", "#!/bin/sh\nprintf '\\377garbage {{{\\n\\000binary'\n", true, 0, ""},
      // Below a coverage threshold the tool fails but still lists what it found.
      {"findings with a failing status",
       "#!/bin/sh\necho \"$(pwd -P)/src/ok.ts:1:14: one\"\necho '(1 / 2) 50.00%'\nexit 1\n", true, 1,
       "[HIGH] type-coverage-uncovered src/ok.ts:1\n  × implicitly any: one\n"},
  };
  for (const auto& c : cases) {
    // All cases share one repository and one health file, so each case sees the health state the
    // previous case left behind.
    fake_tool(c.script, c.executable);
    auto r = repo.run(staged());
    std::string visible = strip_ansi(r.err);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << visible;
    // An empty expectation means the checker printed nothing, not even a note; the "garbage, exit
    // 0" case is one example.
    if (c.expected.empty()) {
      EXPECT_FALSE(has(visible, "type-coverage")) << c.name << ": " << visible;
    } else {
      EXPECT_TRUE(has(visible, c.expected)) << c.name << ": " << visible;
    }
    // A case counts as a tool failure exactly when its expected text begins with the note. For
    // example, "killed" expects a failure count above zero, and the "garbage, exit 0" case after
    // it expects zero again. The order of the cases thus also checks that a run which does not
    // fail resets the count.
    const bool failed = c.expected.starts_with(note);
    EXPECT_EQ(health().consecutiveFailures > 0, failed) << c.name;
    if (!failed) {
      EXPECT_FALSE(has(visible, "KESTRANE: type-coverage")) << c.name << ": " << visible;
    }
  }
}

}  // namespace
}  // namespace kestrane::test
