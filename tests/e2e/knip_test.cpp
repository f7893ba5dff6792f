// The knip checker through the built binary: the project's pinned knip on a tiny
// project, fake knip scripts for the ways a tool can fail.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/checkers/health.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const fs::path kToolModules = fs::path(KESTRANE_SOURCE_DIR) / "node_modules";
const std::string kCfg = ".kestrane/config.toml";
const std::string kPackageJson =
    "{\n  \"name\": \"fixture\",\n  \"private\": true,\n  \"knip\": {\n    \"entry\": [\"src/main.ts\"],\n"
    "    \"project\": [\"src/**/*.ts\"]\n  }\n}\n";

std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class KnipGate : public testing::Test {
 protected:
  void SetUp() override {
    repo.write_config("[checkers.knip]\n");
    repo.write("package.json", kPackageJson);
    repo.write("src/main.ts", "import { used } from \"./a\";\nexport const total: number = used + 1;\n");
    repo.write("src/a.ts", "export const used = 1;\n");
    repo.stage({"package.json", "src/main.ts", "src/a.ts"});
  }

  void use_real_knip() {
    ASSERT_TRUE(fs::exists(kToolModules / ".bin/knip")) << "run scripts/setup: no pinned knip in " << kToolModules;
    fs::create_directory_symlink(kToolModules, repo.path("node_modules"));
  }

  void fake_knip(std::string_view script, bool executable = true) {
    repo.write("node_modules/.bin/knip", script);
    fs::permissions(repo.path("node_modules/.bin/knip"),
                    executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }

  checkers::CheckerHealthEntry health() const {
    auto file = checkers::parseHealthFile(read_file(repo.path(".kestrane/cache/checker-health.json")));
    EXPECT_TRUE(file.has_value());
    if (!file || !file->checkers.contains("knip")) return {};
    return file->checkers.at("knip");
  }

  TempRepo repo;
};

TEST_F(KnipGate, UnusedExportAndFileBlockUntilRemoved) {
  use_real_knip();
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

  repo.write("src/a.ts", "export const used = 1;\n");
  fs::remove(repo.path("src/old.ts"));
  repo.stage({"src/a.ts", "src/old.ts"});
  auto clean = repo.run(staged());
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_FALSE(has(clean.err, "knip")) << clean.err;
}

TEST_F(KnipGate, RunsOnlyWithLocalKnipAndAConfig) {
  auto none = repo.run(staged());
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(has(none.err, "⚠ KESTRANE: skipped: knip (no local knip binary)\n")) << none.err;
  EXPECT_EQ(health().lastError, "skipped: no local knip binary");

  fake_knip("#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\necho '{}'\n");
  repo.write("package.json", "{\"name\": \"fixture\"}\n");
  auto unconfigured = repo.run(staged());
  EXPECT_TRUE(has(unconfigured.err, "⚠ KESTRANE: skipped: knip (no knip config)\n")) << unconfigured.err;
  EXPECT_FALSE(fs::exists(repo.path("args.txt")));

  for (const char* config : {"knip.json", "knip.jsonc", "knip.config.ts", "knip.config.js"}) {
    repo.write(config, "{}\n");
    auto configured = repo.run(staged());
    EXPECT_EQ(configured.exitCode, 0) << config;
    EXPECT_FALSE(has(configured.err, "knip")) << config << ": " << configured.err;
    EXPECT_EQ(read_file(repo.path("args.txt")), "--reporter\njson\n--no-exit-code\n") << config;
    fs::remove(repo.path(config));
    fs::remove(repo.path("args.txt"));
  }
}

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
    fake_knip(c.script, c.executable);
    auto r = repo.run(staged());
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_TRUE(has(r.err, "⚠ KESTRANE: knip: " + c.note)) << c.name << ": " << r.err;
    EXPECT_GE(health().consecutiveFailures, 1u) << c.name;
  }
}

}  // namespace
}  // namespace kestrane::test
