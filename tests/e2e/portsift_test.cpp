// The portsift checker through the built binary. The scanner is a sibling program
// outside this project, so a stand-in script plays it: it records its arguments and
// prints a report.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The config lists two roots, "src" then "app", and points the portsift checker at a script inside
// the repository; one staged file is enough for the gate to run the checker.
class PortsiftGate : public testing::Test {
 protected:
  void SetUp() override {
    repo.write_config("roots = [\"src\", \"app\"]\n[checkers.portsift]\nbin = \"scanner/portsift\"\n");
    repo.write("src/Cart.tsx", "export const Cart = () => null;\n");
    repo.stage({"src/Cart.tsx"});
  }

  void scanner(std::string_view body) {
    // The script writes each argument on its own line to scanner/args, a path relative to its
    // working directory, and then runs `body`.
    repo.write("scanner/portsift", "#!/bin/sh\nprintf '%s\\n' \"$@\" > scanner/args\n" + std::string(body));
    fs::permissions(repo.path("scanner/portsift"), fs::perms::owner_all);
  }

  TempRepo repo;
};

TEST_F(PortsiftGate, FindingsBlockWithTheScannersRulesFile) {
  scanner(
      R"(echo '{"violations": [{"severity": "high", "file": "src/Cart.tsx", "rule": "fetch-in-component", "line": 1, "message": "component calls fetch directly"}], "errors": []}')");
  auto blocked = repo.run({"--staged", "--config", kCfg});
  std::string visible = strip_ansi(blocked.err);
  EXPECT_EQ(blocked.exitCode, 1) << visible;
  // Rule ids in the report get a "portsift-" prefix, and each finding prints as severity, rule,
  // file:line and message under a section header.
  EXPECT_TRUE(has(visible,
                  "── checker:portsift ──\n"
                  "[HIGH] portsift-fetch-in-component src/Cart.tsx:1\n"
                  "  × component calls fetch directly\n"))
      << visible;
  // Without a rules file the scanner receives only the roots, in config order.
  EXPECT_EQ(read_file(repo.path("scanner/args")), "src\napp\n");

  repo.write(".kestrane/portsift.json", "{}\n");
  repo.run({"--staged", "--config", kCfg});
  // Once .kestrane/portsift.json exists, "--config" and its absolute path come before the roots.
  EXPECT_EQ(read_file(repo.path("scanner/args")),
            "--config\n" + repo.path(".kestrane/portsift.json").string() + "\nsrc\napp\n");
}

TEST_F(PortsiftGate, ScannerFailuresAreNotesNotBlocks) {
  struct Case {
    const char* name;
    std::string body;
    const char* note;
  };
  // Unparsable output, a crash that prints nothing and the scanner's own errors list each leave
  // the exit status at 0 and add only a note to standard error.
  const std::vector<Case> cases{
      {"garbage", "echo 'not json'\n", "portsift JSON parse error"},
      {"crash", "kill -SEGV $$\n", "portsift JSON parse error"},
      {"own errors", "echo '{\"errors\": [\"cannot read src\"]}'\n", "cannot read src"},
  };
  for (const auto& c : cases) {
    scanner(c.body);
    auto run = repo.run({"--staged", "--config", kCfg});
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.err;
    EXPECT_TRUE(has(run.err, c.note)) << c.name << "\n" << run.err;
  }
}

}  // namespace
}  // namespace kestrane::test
