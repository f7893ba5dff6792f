/*
 * Runs `init` end to end and fills the summary the command prints. Detection comes first, because
 * scaffold_files writes the configuration from the detected stack; the git hook, skills and agent
 * hooks follow. Then come the convention-sources file and the project's .claude/settings.json. A
 * failure from scaffolding, the convention sources or the settings merge ends the run with its
 * message, and steps already done stay done. Hook, skill and agent-hook installation never make
 * init fail.
 */
#include "core/init/run.hpp"

#include <filesystem>

#include "core/config.hpp"
#include "core/init/detect_stack.hpp"
#include "core/init/install_command.hpp"
#include "core/init/project_settings.hpp"
#include "core/init/scaffold.hpp"
#include "core/install/agent_hooks.hpp"
#include "core/install/git_hook.hpp"
#include "core/install/skills.hpp"
#include "core/tool_root.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::init {
namespace fs = std::filesystem;

std::expected<InitSummary, std::string> run_init(const std::string& target, const std::string& home,
                                                 bool askedForSettings) {
  InitSummary s;
  const fs::path kdir = fs::path(target) / ".kestrane";
  const fs::path configPath = kdir / "config.toml";
  s.kdir = util::path_text(kdir);
  s.configPath = util::path_text(configPath);
  std::error_code ec;
  auto entry = fs::symlink_status(configPath, ec);
  // symlink_status makes a link count as an existing config even when it dangles; a directory or a
  // status error counts as absent, and scaffolding then writes a fresh config.
  s.configExisted = !ec && entry.type() != fs::file_type::not_found && entry.type() != fs::file_type::directory;

  s.stack = detect_stack(target);
  s.installCommand = install_command(target);
  KESTRANE_TRY(scaffold_files(target, s.stack, s.configExisted));
  // If the kept config cannot be loaded, preservedRoots stays nullopt and the checker lists stay
  // empty.
  if (s.configExisted) {
    // The summary shows the kept file, not what detection would have written.
    if (auto kept = load_config(s.configPath)) {
      s.preservedRoots = kept->rootEntries;
      for (const auto& [name, table] : kept->checkers) s.preservedCheckers.push_back(name);
      // notEnabled lists checkers detection found that the kept file leaves out, so the summary
      // can name them.
      for (const auto& [name, settings] : s.stack.checkers)
        if (!kept->checkers.contains(name)) s.notEnabled.push_back(name);
    }
  }

  const std::string toolRoot = tool_root();
  const std::string launcher = util::path_text(fs::path(toolRoot) / "bin" / "kestrane");
  // Any failure to install the pre-commit hook is reported as "skipped (not a git repo)", whatever
  // its cause.
  auto hook = install::install_pre_commit_hook(target, launcher, install::find_node_program());
  s.hookWord = hook ? hook->status : "skipped (not a git repo)";

  // Skills are a convenience; their result does not change what init reports.
  (void)install::install_skills(util::path_text(fs::path(toolRoot) / "skills"),
                                util::path_text(fs::path(home) / ".claude" / "skills"), false);
  // With no filter, only agents whose programs are found on this machine get hooks.
  s.agents = install::install_agent_hooks(home, toolRoot, std::nullopt);

  // The convention sources are written even when the project settings step is skipped below.
  KESTRANE_TRY(write_convention_sources(target, s.stack));
  if (!wants_project_settings(target, askedForSettings)) {
    s.settingsStatus = std::string(kSettingsSkipped);
    return s;
  }
  // A failed settings merge fails all of init, although the hooks above are already installed.
  KESTRANE_TRY_AS(settings, merge_project_settings(target, hook_commands(), toolRoot, s.warnings));
  s.settingsStatus = *settings;
  return s;
}

}  // namespace kestrane::init
