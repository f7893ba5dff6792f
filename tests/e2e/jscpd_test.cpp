// The jscpd checker through the built binary: the project's pinned jscpd on a real
// duplicated block, fake jscpd scripts for the ways the tool can fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "tests/support/checker_gate.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// A 28-line function body that jscpd sees as one clone when two files carry it.
std::string duplicated_module(const std::string& name) {
  std::string text = "// " + name + "\nexport function calc_" + name +
                     "(input: { values: number[] }, offset: number, scale: number): number {\n  let total = 0;\n";
  for (int i = 0; i < 12; ++i) {
    text += "  const v" + std::to_string(i) + " = input.values[" + std::to_string(i) + "] * " + std::to_string(i) +
            " + offset - Math.floor(scale / " + std::to_string(i + 1) + ");\n";
    text += "  total += v" + std::to_string(i) + ";\n";
  }
  return text + "  return total;\n}\n";
}

bool empty_dir(const fs::path& dir) { return fs::is_empty(dir); }

class JscpdGate : public CheckerGate {
 protected:
  JscpdGate() : CheckerGate("jscpd") {}

  void SetUp() override {
    repo.write_config("[checkers.jscpd]\n");
    repo.write("src/a.ts", duplicated_module("a"));
    repo.write("src/ok.ts", "export const one = 1;\n");
    repo.commit_all();
  }

  // A jscpd that records its arguments, then runs `body` with $out set to the report
  // directory.
  void fake_jscpd(std::string_view body, bool executable = true) {
    fake_tool(
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n"
        "while [ $# -gt 0 ]; do if [ \"$1\" = --output ]; then out=\"$2\"; fi; shift; done\n" +
            std::string(body),
        executable);
  }

  util::ToolOutput run_staged() { return repo.run(staged(), {"TMPDIR=" + tmp.path().string()}); }

  TempDir tmp;  // the run's system temporary directory
};

TEST_F(JscpdGate, StagedDuplicateBlocksOnTheStagedCopy) {
  use_real_tool();
  repo.write("src/b.ts", duplicated_module("b"));
  repo.stage({"src/b.ts"});
  auto blocked = run_staged();
  std::string visible = strip_ansi(blocked.err);
  EXPECT_EQ(blocked.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible,
                  "── checker:jscpd ──\n"
                  "[HIGH] jscpd-clone src/b.ts:2\n"
                  "  × duplicates src/a.ts:2-29 (28 lines)\n"
                  "  ✓ Extract a shared util / import the existing implementation.\n"))
      << visible;
  EXPECT_FALSE(has(visible, "src/a.ts:2\n")) << visible;  // the committed copy is not reported
  EXPECT_FALSE(has(visible, "KESTRANE: jscpd")) << visible;
  EXPECT_TRUE(empty_dir(tmp.path()));
  EXPECT_EQ(health().consecutiveFailures, 0u);

  // A change that touches neither copy passes although the clone is still there.
  repo.commit_all();
  repo.write("src/ok.ts", "export const two = 2;\n");
  repo.stage({"src/ok.ts"});
  auto clean = run_staged();
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(has(clean.err, "jscpd")) << clean.err;
}

TEST_F(JscpdGate, ArgumentsAndReportNames) {
  // jscpd 5 style absolute names are read back as repository paths.
  repo.write("report.json", "{\"duplicates\": [{\"lines\": 3, \"firstFile\": {\"name\": \"" +
                                repo.path("src/a.ts").string() +
                                "\", \"start\": 2, \"end\": 4}, \"secondFile\": {\"name\": \"" +
                                repo.path("src/ok.ts").string() + "\", \"start\": 1, \"end\": 3}}]}");
  fake_jscpd("cp report.json \"$out/jscpd-report.json\"\n");
  repo.write("src/ok.ts", "export const two = 2;\n");
  repo.stage({"src/ok.ts"});
  auto r = run_staged();
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible, "[HIGH] jscpd-clone src/ok.ts:1\n  × duplicates src/a.ts:2-4 (3 lines)\n")) << visible;

  std::string args = read_file(repo.path("args.txt"));
  // A commit is compared with the files that could share a clone with it: here none.
  const std::string prefix =
      "src/ok.ts\n--min-tokens\n50\n--reporters\njson\n--output\n" + tmp.path().string() + "/kestrane-jscpd-";
  ASSERT_TRUE(args.starts_with(prefix)) << args;
  EXPECT_EQ(args.substr(prefix.size() + 6), "\n--silent\n--absolute\n") << args;
  EXPECT_TRUE(empty_dir(tmp.path()));

  struct Case {
    std::string toml;
    std::string expected;  // start of the arguments
  };
  const std::vector<Case> cases{
      {"roots = [\"lib\", \"src\"]\n[checkers.jscpd]\nminTokens = 80\n", "src/ok.ts\n--min-tokens\n80\n"},
      {"[checkers.jscpd]\nminTokens = \"80\"\n", "src/ok.ts\n--min-tokens\n50\n"},
  };
  repo.write("lib/x.ts", "export const x = 1;\n");
  for (const auto& c : cases) {
    repo.write_config(c.toml);
    repo.stage({".kestrane/config.toml"});  // a tracked configuration counts as staged
    run_staged();
    EXPECT_TRUE(read_file(repo.path("args.txt")).starts_with(c.expected)) << c.toml << read_file(repo.path("args.txt"));
  }
  // A whole-project run (the baseline) scans the roots.
  repo.write_config(cases.front().toml);
  repo.run({"baseline", "--config", kCfg}, {"TMPDIR=" + tmp.path().string()});
  EXPECT_TRUE(read_file(repo.path("args.txt")).starts_with("lib\nsrc\n--min-tokens\n80\n"))
      << read_file(repo.path("args.txt"));
}

TEST_F(JscpdGate, BrokenToolsFailOpenWithANote) {
  repo.write("src/ok.ts", "export const two = 2;\n");
  repo.stage({"src/ok.ts"});
  struct Case {
    std::string name;
    std::string body;
    bool executable;
    std::string note;  // the note after "⚠ KESTRANE: jscpd: ", up to the end of the line or given prefix
    bool infra;
  };
  const std::vector<Case> cases{
      {"not executable", "exit 0\n", false, "jscpd failed: Permission denied\n", true},
      {"crash without report", "echo 'TypeError: boom' >&2\nexit 7\n", true, "jscpd produced no report\n", false},
      {"killed", "kill -9 $$\n", true, "jscpd produced no report\n", false},
      {"garbage report", "printf '\\377garbage {{{' > \"$out/jscpd-report.json\"\n", true,
       "jscpd JSON parse error: ", true},
      {"report is a directory", "mkdir \"$out/jscpd-report.json\"\n", true, "jscpd read error: ", false},
  };
  for (const auto& c : cases) {
    fs::remove(repo.path(".kestrane/cache/checker-health.json"));
    fake_jscpd(c.body, c.executable);
    auto r = run_staged();
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(has(r.err, "⚠ KESTRANE: jscpd: " + c.note)) << c.name << ": " << r.err;
    EXPECT_EQ(health().consecutiveFailures > 0, c.infra) << c.name;
    EXPECT_TRUE(empty_dir(tmp.path())) << c.name;
  }

  fs::remove_all(repo.path("node_modules"));
  auto missing = run_staged();
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_TRUE(has(missing.err, "⚠ KESTRANE: skipped: jscpd (no local jscpd binary)\n")) << missing.err;
}

}  // namespace
}  // namespace kestrane::test
