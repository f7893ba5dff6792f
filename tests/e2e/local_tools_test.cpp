// Which programs the gate takes from the repository it checks, and KESTRANE_PATH_TOOLS_ONLY,
// which makes it take none. Every tool is a stand-in that writes its name to a marks file
// when it runs, so the tests see exactly which program was started.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LocalTools : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    auto git = util::run_process({"which", "git"});
    ASSERT_TRUE(git.ok()) << "git is needed on the search path";
    fs::create_symlink(git.out.substr(0, git.out.find('\n')), bin() / "git");
    repo.write("src/a.ts", "export const a = 1;\n");
  }

  fs::path bin() const { return repo.home().parent_path() / "bin"; }
  fs::path marks() const { return repo.home().parent_path() / "marks"; }

  // Records `name`, answers --version, and otherwise prints `output`.
  void stand_in(const fs::path& path, const std::string& name, const std::string& output = "[]") const {
    write_file(path, "#!/bin/sh\necho " + name + " >> '" + marks().string() +
                         "'\n[ \"$1\" = --version ] && { echo 1.0.0; exit 0; }\nprintf '%s\\n' '" + output + "'\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  std::string ran() const { return fs::exists(marks()) ? read_file(marks()) : ""; }

  // The gate as the hooks start it, with a PATH of the test's own; `switch_value` of
  // nullptr leaves KESTRANE_PATH_TOOLS_ONLY unset.
  util::ToolOutput gate(const std::vector<std::string>& args, const char* switch_value, std::string path = "") const {
    fs::remove(marks());
    std::vector<std::string> env{"PATH=" + (path.empty() ? bin().string() : path), "PORTSIFT_BIN"};
    env.push_back(switch_value ? "KESTRANE_PATH_TOOLS_ONLY=" + std::string(switch_value) : "KESTRANE_PATH_TOOLS_ONLY");
    return repo.run(args, env);
  }

  TempRepo repo;
};

TEST_F(LocalTools, StructuralRulesRunTheRepositorysAstGrepUnlessPathOnly) {
  repo.write("rules/baseline/ast/r.yml", "id: r\nlanguage: typescript\nrule:\n  pattern: x\n");
  repo.write_config("builtinRulesFromRepository = true\n");
  stand_in(repo.path("node_modules/.bin/ast-grep"), "local");
  const std::vector<std::string> file{"--file", "src/a.ts", "--config", kCfg};
  const std::string not_found =
      "⚠ KESTRANE: ast-grep binary not found (npm i -g @ast-grep/cli) — bucket-B rules SKIPPED\n";
  const std::string path_warning =
      "⚠ KESTRANE: ast-grep: ast-grep: using PATH binary (version not pinned — results may differ from CI)\n";

  // The switch is off unless set to something other than "" or "0".
  for (const char* off : {static_cast<const char*>(nullptr), "", "0"}) {
    auto r = gate(file, off);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ran(), "local\n") << (off ? off : "unset");
  }
  for (const char* on : {"1", "yes"}) {
    auto r = gate(file, on);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ran(), "") << on;
    EXPECT_EQ(r.err, not_found) << on;
  }

  // A PATH entry that is not absolute names the repository: passed over in PATH-only mode.
  stand_in(repo.path("ast-grep"), "relative");
  for (const std::string& path : {bin().string() + ":.", bin().string() + "::", ":" + bin().string()}) {
    auto r = gate(file, "1", path);
    EXPECT_EQ(ran(), "") << path;
    EXPECT_EQ(r.err, not_found) << path;
  }

  stand_in(bin() / "ast-grep", "path");
  auto from_path = gate(file, "1", bin().string() + ":.");
  EXPECT_EQ(from_path.exitCode, 0) << from_path.err;
  EXPECT_EQ(ran(), "path\n");  // the scan alone: finding the program starts nothing
  EXPECT_EQ(from_path.err, path_warning);
}

TEST_F(LocalTools, CheckersTakeNoProgramFromTheRepositoryInPathOnlyMode) {
  repo.write_config(
      "[checkers.tsc]\n[checkers.knip]\n[checkers.jscpd]\n[checkers.depcruise]\n[checkers.type-coverage]\n"
      "[checkers.portsift]\nbin = \"tools/portsift.sh\"\n");
  repo.write("tsconfig.json", "{}\n");
  repo.write("knip.json", "{}\n");
  repo.write(".dependency-cruiser.json", "{}\n");
  const std::vector<std::string> tools{"depcruise", "jscpd", "knip", "tsc", "type-coverage"};
  // tsc also answers --showConfig, for the program a change is checked in.
  auto output = [](const std::string& tool) { return tool == "tsc" ? "{\"files\": [\"./src/a.ts\"]}" : "{}"; };
  for (const auto& tool : tools) stand_in(repo.path("node_modules/.bin/" + tool), "local-" + tool, output(tool));
  stand_in(repo.path("tools/portsift.sh"), "local-portsift", "{}");
  repo.stage({"src/a.ts"});
  const std::vector<std::string> staged{"--staged", "--config", kCfg};

  // By default every one of them is the repository's own program.
  auto local = gate(staged, nullptr);
  EXPECT_EQ(local.exitCode, 0) << local.err;
  for (const auto& tool : tools) EXPECT_TRUE(has(ran(), "local-" + tool + "\n")) << tool << ": " << ran();
  EXPECT_TRUE(has(ran(), "local-portsift\n")) << ran();

  auto only = gate(staged, "1");
  EXPECT_EQ(only.exitCode, 0) << only.err;
  EXPECT_EQ(ran(), "");
  for (const std::string note : {
           "skipped: tsc (no tsc binary (local or PATH))",
           "skipped: knip (knip loads code from the repository (KESTRANE_PATH_TOOLS_ONLY))",
           "skipped: jscpd (no jscpd binary on PATH (KESTRANE_PATH_TOOLS_ONLY))",
           "skipped: depcruise (depcruise loads code from the repository (KESTRANE_PATH_TOOLS_ONLY))",
           "skipped: type-coverage (no type-coverage binary on PATH (KESTRANE_PATH_TOOLS_ONLY))",
           "skipped: portsift (no portsift binary ",
       })
    EXPECT_TRUE(has(only.err, "⚠ KESTRANE: " + note)) << note << "\n" << only.err;

  // Programs on PATH run instead; knip and depcruise stay off.
  for (const auto& tool : tools) stand_in(bin() / tool, "path-" + tool, output(tool));
  auto from_path = gate(staged, "1");
  EXPECT_EQ(from_path.exitCode, 0) << from_path.err;
  for (const std::string tool : {"jscpd", "tsc", "type-coverage"})
    EXPECT_TRUE(has(ran(), "path-" + tool + "\n")) << tool << ": " << ran();
  for (const std::string tool : {"local-", "path-knip", "path-depcruise"}) EXPECT_FALSE(has(ran(), tool)) << ran();
  EXPECT_TRUE(has(from_path.err, "⚠ KESTRANE: tsc: tsc: using PATH binary")) << from_path.err;
}

}  // namespace
}  // namespace kestrane::test
