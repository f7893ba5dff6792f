/*
 * Undoes an install in two stages. Inside the git repository that holds `dir`, it removes the
 * pre-commit hook and the tool's entries in the project's .claude/settings.json. When `all` is
 * set, it also cleans every agent's settings file under `home` and the skills installed from
 * `toolRoot`. Each step adds a line to one UninstallReport, and a failure marks the report failed
 * without stopping later steps.
 */
#include "core/install/uninstall.hpp"

#include <filesystem>

#include "core/git/run.hpp"
#include "core/install/agent_hooks.hpp"
#include "core/install/git_hook.hpp"
#include "core/install/skills.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane::install {
namespace fs = std::filesystem;
namespace {

// A directory the install may have created goes when it is left empty.
void remove_if_empty(const fs::path& dir) {
  std::error_code ec;
  // symlink_status keeps a link to a directory from counting as one, so only a real, empty
  // directory is removed; errors land in `ec` and are ignored.
  if (fs::is_directory(fs::symlink_status(dir, ec)) && fs::is_empty(dir, ec)) fs::remove(dir, ec);
}

void add(UninstallReport& report, const std::string& what, const std::expected<std::string, std::string>& status,
         const std::string& path) {
  if (!status) {
    // A failure becomes a problem line and marks the whole report failed, but the run still goes
    // on to the remaining items.
    report.lines.push_back({"kestrane: " + what + " — " + status.error(), true});
    report.failed = true;
    return;
  }
  report.lines.push_back({"kestrane: " + what + " " + *status + " (" + path + ")"});
}

}  // namespace

UninstallReport run_uninstall(const std::string& dir, const std::string& home, const std::string& toolRoot, bool all) {
  UninstallReport report;
  if (auto top = git::top_level(dir)) {
    auto hook = remove_pre_commit_hook(*top);
    if (hook) add(report, "pre-commit hook", hook->status, hook->hookPath);
    else add(report, "pre-commit hook", std::unexpected(hook.error()), "");

    // The project's file lives in a repository that may come from a stranger: its links
    // are followed only as far as they stay inside.
    const fs::path settings = fs::path(*top) / ".claude" / "settings.json";
    if (auto confined = util::confine(*top, settings)) {
      add(report, "project settings", take_out_tool_hooks(settings, toolRoot, fs::path(*top)),
          util::path_text(settings));
      // Prunes the parent of the resolved physical path, so an emptied .claude inside the
      // repository goes, never a directory reached through a link.
      remove_if_empty(confined->physical.parent_path());
    } else {
      add(report, "project settings", std::unexpected(confined.error()), util::path_text(settings));
    }
  } else {
    report.lines.push_back(
        {"kestrane: not in a git repository — the pre-commit hook and project settings are left alone", true});
  }
  // Without `all` the home directory is left untouched; being outside a repository adds a problem
  // line but leaves `failed` unset.
  if (!all) return report;

  for (const auto& agent : agent_table()) {
    const fs::path path = fs::path(home) / agent.settingsFile;
    add(report, "agent hooks " + std::string(agent.label), take_out_tool_hooks(path, toolRoot), util::path_text(path));
    remove_if_empty(path.parent_path());
  }
  const fs::path skills = fs::path(home) / ".claude" / "skills";
  auto removed = remove_skills(util::path_text(fs::path(toolRoot) / "skills"), util::path_text(skills));
  if (!removed) {
    report.lines.push_back({"kestrane: skills — " + removed.error(), true});
    report.failed = true;
  } else {
    for (const auto& skill : *removed)
      report.lines.push_back(
          {"kestrane: skill " + skill.name + " " + skill.status + " (" + util::path_text(skills / skill.name) + ")"});
  }
  // Skills first, then its parent .claude, so both go when the skills were the last thing in them.
  remove_if_empty(skills);
  remove_if_empty(skills.parent_path());
  return report;
}

}  // namespace kestrane::install
