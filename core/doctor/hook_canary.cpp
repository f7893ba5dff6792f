/*
 * Checks that a pre-commit hook both matches what install-hooks writes and really refuses a
 * commit. hook_assignment pulls quoted values such as the launcher and node paths out of a hook's
 * kestrane block, and hook_block_differs rebuilds the expected block from them and compares.
 * hook_lets_violation_through makes a scratch git repository with a config and a staged file that
 * trips a known rule, then runs the hook there with HOME inside it. The hook is judged by its exit
 * status and by whether its output names that rule.
 */
#include "core/doctor/hook_canary.hpp"

#include <chrono>
#include <filesystem>

#include "core/git/run.hpp"
#include "core/install/git_hook.hpp"
#include "core/util/fs.hpp"
#include "core/util/process.hpp"
#include "core/util/temp_dir.hpp"

namespace kestrane::doctor {
namespace fs = std::filesystem;
namespace {

// The canary commit: a rule every configuration can switch on, and a line it matches.
constexpr std::string_view kCanaryConfig = "baseline = [\"as-any\"]\n";
// The staged source file; its one line is a cast the enabled rule matches.
constexpr std::string_view kCanaryFile = "src/kestrane-doctor-canary.ts";
constexpr std::string_view kCanaryText = "export const canary = value as any;\n";
constexpr std::string_view kCanaryRule = "as-any-cast";

}  // namespace

std::optional<std::string> hook_assignment(std::string_view text, std::string_view name) {
  // The leading newline means only an assignment at the start of a line matches, never one on the
  // text's first line; the first match wins.
  const std::string key = "\n" + std::string(name) + "=\"";
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string value;
  for (std::size_t i = at + key.size(); i < text.size(); ++i) {
    if (text[i] == '"') return value;
    // A backslash copies the next character as it is, so `A="x\"y"` yields `x"y`; a backslash as
    // the last character is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  // No closing quote before the end of the text counts as no assignment.
  return std::nullopt;
}

std::optional<std::string> hook_block_differs(const std::string& hook_text) {
  const std::size_t begin = hook_text.find(install::kHookBegin);
  if (begin == std::string::npos) return "it holds no kestrane block";
  const std::size_t end = hook_text.find(install::kHookEnd, begin);
  if (end == std::string::npos) return "its kestrane block has no end line";
  // The block runs from the begin marker through the end of the first end marker after it.
  const std::string_view block = std::string_view(hook_text).substr(begin, end + install::kHookEnd.size() - begin);
  const auto engine = hook_assignment(block, "KESTRANE_ENGINE");
  const auto node = hook_assignment(block, "KESTRANE_NODE");
  // The portable block is accepted as is, whatever values it assigns.
  if (block == install::portable_hook_block()) return std::nullopt;
  // Any other block must equal the block rebuilt from its own engine and node values.
  if (!engine || !node || block != install::hook_block(*engine, *node))
    return "its kestrane block differs from what install-hooks writes";
  return std::nullopt;
}

std::optional<std::string> hook_lets_violation_through(const std::string& hook, const std::string& project) {
  auto scratch = util::ScopedTempDir::create("kestrane-canary-");
  if (!scratch) return "no scratch repository: " + scratch.error();
  const fs::path top = scratch->path();
  const fs::path home = top / ".home";
  std::error_code ec;
  fs::create_directories(home, ec);
  if (!git::run(top.string(), {"init", "-q"}).ok()) return "no scratch repository: git init failed";
  for (const auto& [name, text] :
       {std::pair{std::string_view(".kestrane/config.toml"), kCanaryConfig}, std::pair{kCanaryFile, kCanaryText}}) {
    fs::create_directories((top / name).parent_path(), ec);
    if (auto written = util::write_file_atomic(top / name, text, 0644, util::Durability::Unflushed); !written)
      return "no scratch repository: " + written.error();
  }
  // Only the canary source is staged.
  if (!git::run(top.string(), {"add", "--", std::string(kCanaryFile)}).ok())
    return "no scratch repository: git add failed";
  // The project's installed tools, its own kestrane among them.
  if (util::entry_exists(fs::path(project) / "node_modules"))
    fs::create_directory_symlink(fs::path(project) / "node_modules", top / "node_modules", ec);

  util::ProcessOptions options;
  options.cwd = top.string();
  options.environment = util::environment_with({"HOME=" + home.string(), "GIT_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE"});
  options.timeLimit = std::chrono::seconds(60);
  // Output is capped at 4 MiB (4 << 20 bytes).
  options.outputLimit = std::size_t{4} << 20;
  const util::ToolOutput run = util::run_process({hook}, options);
  if (!run.started) return "it could not be started: " + run.startError;
  if (run.limitHit) return run.status_text();
  // Exit 0 means the hook would let the commit through.
  if (run.ok()) return std::string("it exited 0");
  // A nonzero exit counts only if the rule id appears in stdout or stderr, so a hook failing for
  // another reason is not mistaken for the gate.
  const bool reported = (run.out + run.err).find(kCanaryRule) != std::string::npos;
  if (!reported) return "it ended with " + run.status_text() + " without the gate's report";
  return std::nullopt;
}

}  // namespace kestrane::doctor
