#pragma once
// A recorded agent event (tests/fixtures/agent-events) fed to one of the hook scripts the
// way an agent runs it: placeholders filled, the built binary as KESTRANE_BIN, the
// repository's own HOME, started from outside the repository.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/util/process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {

inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// An event given whole.
inline util::ToolOutput run_hook(const TempRepo& repo, std::string_view script, std::string payload,
                                 const std::vector<std::string>& env = {}) {
  const std::filesystem::path source = kestrane::test::source_dir();
  std::vector<std::string> overrides{"HOME=" + repo.home().string(), "KESTRANE_BIN=" + kestrane::test::binary_path(),
                                     "KESTRANE_MODEL", "CLAUDE_PROJECT_DIR"};
  overrides.insert(overrides.end(), env.begin(), env.end());
  util::ProcessOptions options;
  options.cwd = repo.home().string();  // the scripts must not depend on where they start
  options.input = std::move(payload);
  options.environment = util::environment_with(overrides);
  return util::run_process({(source / "hooks" / script).string()}, options);
}

// `fill` is applied first, then "@REPO@" and "@PARENT@" (so a fill may name them).
inline util::ToolOutput feed_hook(const TempRepo& repo, std::string_view script, std::string_view fixture,
                                  const std::vector<std::pair<std::string, std::string>>& fill = {},
                                  const std::vector<std::string>& env = {}) {
  const std::filesystem::path source = kestrane::test::source_dir();
  std::string payload = read_file(source / "tests/fixtures/agent-events" / fixture);
  for (const auto& [placeholder, text] : fill) payload = replace_all(payload, placeholder, text);
  payload = replace_all(payload, "@REPO@", repo.root().string());
  payload = replace_all(payload, "@PARENT@", repo.root().parent_path().string());
  return run_hook(repo, script, std::move(payload), env);
}

}  // namespace kestrane::test
