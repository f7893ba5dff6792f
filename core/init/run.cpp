#include "core/init/run.hpp"

#include <filesystem>

#include "core/exit_status.hpp"
#include "core/init/detect_stack.hpp"
#include "core/init/project_settings.hpp"
#include "core/init/scaffold.hpp"
#include "core/install/agent_hooks.hpp"
#include "core/install/git_hook.hpp"
#include "core/install/skills.hpp"
#include "core/tool_root.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"

namespace kestrane::init {
namespace fs = std::filesystem;
namespace {

std::string compact_list(const std::vector<std::string>& items) { return util::dump_compact(util::Json(items)); }

struct Summary {
  DetectedStack stack;
  bool configExisted = false;
  std::string kdir;
  std::string configPath;
  std::string hookWord;
  std::vector<install::AgentResult> agents;
  std::string settingsStatus;
};

void print_report(const Summary& s, std::ostream& out, std::ostream& err) {
  if (!s.configExisted) out << "kestrane: scaffolded " << s.kdir << "/\n";
  else err << "kestrane: " << s.configPath << " already exists — preserved (not overwritten)\n";
  if (s.stack.rootsDefaulted)
    err << "kestrane: WARNING — no source roots detected; defaulting to [\"src\"] — review manually\n";
  std::vector<std::string> checkers;
  for (const auto& [name, settings] : s.stack.checkers) checkers.push_back(name);
  out << "\n--- kestrane init summary ---\n";
  out << "roots:     " << compact_list(s.stack.roots) << "\n";
  out << "exts:      " << compact_list(s.stack.exts) << "\n";
  out << "skipDirs:  " << compact_list(s.stack.skipDirs) << "\n";
  out << "settings:  " << s.settingsStatus << " (.claude/settings.json)\n";
  out << "checkers:  " << compact_list(checkers) << "\n";
  out << "pre-commit hook: " << s.hookWord << "\n";
  if (s.agents.empty()) out << "agent hooks:     no agent CLIs detected\n";
  for (const auto& agent : s.agents) out << "agent hooks:     " << agent.label << " — " << agent.state << "\n";
  out << "\nNEXT STEPS:\n"
         "  1. Review .kestrane/convention-sources.json for project rule candidates\n"
         "  2. Author project rules as ast-grep YAML in .kestrane/rules/ast/\n"
         "  3. Run a dry-run gate pass before enabling blocking mode\n"
         "  4. Drive each new rule to zero hits before enabling blocking mode\n"
         "  5. Run: kestrane baseline --config .kestrane/config.toml (absorb pre-existing violations)\n";
  out.flush();
  err.flush();
}

int fail(std::ostream& err, const std::string& text) {
  err << "kestrane: init failed: " << text << "\n";
  err.flush();
  return kFailure;
}

}  // namespace

int run_init(const std::string& target, std::ostream& out, std::ostream& err, const std::string& home) {
  Summary s;
  const fs::path kdir = fs::path(target) / ".kestrane";
  const fs::path configPath = kdir / "config.toml";
  s.kdir = util::path_text(kdir);
  s.configPath = util::path_text(configPath);
  std::error_code ec;
  auto entry = fs::symlink_status(configPath, ec);
  s.configExisted = !ec && entry.type() != fs::file_type::not_found && entry.type() != fs::file_type::directory;

  s.stack = detect_stack(target);
  if (auto made = scaffold_files(target, s.stack, s.configExisted); !made) return fail(err, made.error());

  const std::string toolRoot = tool_root();
  const std::string launcher = util::path_text(fs::path(toolRoot) / "bin" / "kestrane");
  auto hook = install::install_pre_commit_hook(target, launcher, install::find_node_program());
  s.hookWord = hook ? hook->status : "skipped (not a git repo)";

  // Skills are a convenience; their result does not change what init reports.
  (void)install::install_skills(util::path_text(fs::path(toolRoot) / "skills"),
                                util::path_text(fs::path(home) / ".claude" / "skills"), false);
  s.agents = install::install_agent_hooks(home, toolRoot, std::nullopt);

  if (auto written = write_convention_sources(target, s.stack); !written) return fail(err, written.error());
  auto settings = merge_project_settings(target, hook_commands(toolRoot), err);
  if (!settings) return fail(err, settings.error());
  s.settingsStatus = *settings;

  print_report(s, out, err);
  return kOk;
}

}  // namespace kestrane::init
