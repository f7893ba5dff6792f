// `init`: runs the scaffolding and prints its summary.
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/tool_files.hpp"
#include "core/init/run.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"

namespace kestrane::cli {
namespace {

std::string compact_list(const std::vector<std::string>& items) { return util::dump_compact(util::Json(items)); }

void print_summary(const init::InitSummary& s, std::ostream& out, std::ostream& err) {
  for (const auto& warning : s.warnings) err << warning << '\n';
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
  if (!s.installCommand.empty()) out << "install:   " << s.installCommand << "\n";
  out << "\nNEXT STEPS:\n"
         "  1. Review .kestrane/convention-sources.json for project rule candidates\n"
         "  2. Author project rules as ast-grep YAML in .kestrane/rules/ast/\n"
         "  3. Run a dry-run gate pass before enabling blocking mode\n"
         "  4. Drive each new rule to zero hits before enabling blocking mode\n"
         "  5. Run: kestrane baseline --config .kestrane/config.toml (absorb pre-existing violations)\n";
  out.flush();
  err.flush();
}

}  // namespace

Outcome cmd_init(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  if (auto missing = missing_tool_files()) return std::unexpected(*missing);
  auto target = flag_value(args, "init");
  if (target && target->starts_with("--")) target.reset();
  if (!target) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    target = ec ? std::string(".") : util::path_text(cwd);
  }
  auto summary = init::run_init(*target, home, has_word(args, "--agent-settings"));
  if (!summary) {
    err << "kestrane: init failed: " << summary.error() << "\n";
    err.flush();
    return kFailure;
  }
  print_summary(*summary, out, err);
  return kOk;
}

}  // namespace kestrane::cli
