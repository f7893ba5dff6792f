#pragma once
// What the checker end-to-end tests share: a repository whose node_modules is either
// the project's pinned tools (the real thing) or one stand-in script for the ways a
// tool can fail, and the checker's entry in the health file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checkers/health.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {

inline const std::filesystem::path kToolModules = std::filesystem::path(kestrane::test::source_dir()) / "node_modules";
inline const std::string kCfg = ".kestrane/config.toml";

inline std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CheckerGate : public testing::Test {
 protected:
  // `tool` is the program name below node_modules/.bin and the health entry's name.
  explicit CheckerGate(std::string tool) : tool_(std::move(tool)) {}

  // Links the project's pinned tools in; fails (never skips) when the tool is missing.
  void use_real_tool() {
    ASSERT_TRUE(std::filesystem::exists(kToolModules / ".bin" / tool_))
        << "run scripts/setup: no pinned " << tool_ << " in " << kToolModules;
    std::filesystem::create_directory_symlink(kToolModules, repo.path("node_modules"));
  }

  void fake_tool(std::string_view script, bool executable = true) {
    const std::string bin = "node_modules/.bin/" + tool_;
    repo.write(bin, script);
    namespace fs = std::filesystem;
    fs::permissions(repo.path(bin), executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  }

  checkers::CheckerHealthEntry health(const std::string& name = {}) const {
    const std::string entry = name.empty() ? tool_ : name;
    auto file = checkers::parse_health_file(read_file(repo.path(".kestrane/cache/checker-health.json")));
    EXPECT_TRUE(file.has_value());
    if (!file || !file->checkers.contains(entry)) return {};
    return file->checkers.at(entry);
  }

  TempRepo repo;

 private:
  std::string tool_;
};

}  // namespace kestrane::test
