// `init`: runs the scaffolding and prints its summary.
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/tool_files.hpp"
#include "core/init/run.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::cli {
namespace {

// Renders the list through util::Json as a compact JSON array, so roots, extensions, skip
// directories and checkers all print in the same bracketed, quoted form.
std::string compact_list(const std::vector<std::string>& items) { return util::dump_compact(util::Json(items)); }

// Warnings and the notice about a preserved configuration go to err; the summary block and the
// next steps go to out.
void print_summary(const init::InitSummary& s, std::ostream& out, std::ostream& err) {
  for (const auto& warning : s.warnings) err << warning << '\n';
  // Only a freshly written configuration is reported as scaffolded; an existing one is left as it
  // was and reported on err instead.
  if (!s.configExisted) out << "kestrane: scaffolded " << s.kdir << "/\n";
  else err << "kestrane: " << s.configPath << " already exists — preserved (not overwritten)\n";
  if (s.stack.rootsDefaulted)
    err << "kestrane: WARNING — no source roots detected; defaulting to [\"src\"] — review manually\n";
  std::vector<std::string> checkers;
  // Starts from the checkers detection chose, by their names only; a kept configuration replaces
  // this list just below.
  for (const auto& [name, settings] : s.stack.checkers) checkers.push_back(name);
  // A kept configuration is shown as it is, not as detection would have written it.
  const bool kept = s.preservedRoots.has_value();
  if (kept) checkers = s.preservedCheckers;
  out << "\n--- kestrane init summary ---\n";
  out << "roots:     " << compact_list(kept ? *s.preservedRoots : s.stack.roots) << "\n";
  out << "exts:      " << compact_list(s.stack.exts) << "\n";
  out << "skipDirs:  " << compact_list(s.stack.skipDirs) << "\n";
  out << "settings:  " << s.settingsStatus << " (.claude/settings.json)\n";
  out << "checkers:  " << compact_list(checkers) << (kept ? " (the kept configuration)" : "") << "\n";
  // Checkers that detection found but the kept configuration lacks are listed only in the kept
  // case, with the section that would enable them.
  if (kept && !s.notEnabled.empty())
    out << "           available, not enabled: " << util::joined(s.notEnabled, ", ") << " (add [checkers.<name>] to "
        << s.configPath << ")\n";
  std::vector<std::string> missing;
  // Checkers off for being absent from node_modules/.bin are gathered onto one line; any other
  // reason prints one line per checker with its reason.
  for (const auto& [name, why] : s.stack.checkersOff) {
    if (why == init::kNotInstalled) missing.push_back(name);
    else out << "           off: " << name << " — " << why << "\n";
  }
  if (!missing.empty()) out << "           not installed in node_modules/.bin: " << util::joined(missing, ", ") << "\n";
  out << "pre-commit hook: " << s.hookWord << "\n";
  // With no agents the line is still printed, so the summary always says something about agent
  // hooks.
  if (s.agents.empty()) out << "agent hooks:     no agent CLIs detected\n";
  for (const auto& agent : s.agents) out << "agent hooks:     " << agent.label << " — " << agent.state << "\n";
  if (!s.installCommand.empty()) out << "install:   " << s.installCommand << "\n";
  out << "\nNEXT STEPS:\n"
         "  1. Run: kestrane doctor (is the gate really on: hook, tools, configuration)\n"
         "  2. Run: kestrane baseline --config .kestrane/config.toml (absorb pre-existing violations)\n"
         "  3. Commit .kestrane/ (configuration, baseline, suppressions) so that every clone is gated alike\n"
         "  4. Run: kestrane --self-test --config .kestrane/config.toml (every rule still catches its canary)\n"
         "  5. In CI: kestrane --diff <base> --config .kestrane/config.toml (every checker, whatever the commit "
         "budget)\n"
         "  6. Review .kestrane/convention-sources.json for project rules; write them as ast-grep YAML in "
         ".kestrane/rules/ast/\n";
  out.flush();
  err.flush();
}

}  // namespace

// The support files are checked before anything is scaffolded, so a missing tool root fails at
// once with its message rather than leaving a half-written setup.
Outcome cmd_init(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  if (auto missing = missing_tool_files()) return std::unexpected(*missing);
  auto target = flag_value(args, "init");
  // The word after init may be a flag, as in `kestrane init --agent-settings`; it is then no
  // directory, and the working directory is used instead.
  if (target && target->starts_with("--")) target.reset();
  if (!target) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // If the working directory cannot be read, the relative path "." is used.
    target = ec ? std::string(".") : util::path_text(cwd);
  }
  auto summary = init::run_init(*target, home, has_word(args, "--agent-settings"));
  // On failure nothing of the summary is printed: only the error, and the status kFailure.
  if (!summary) {
    err << "kestrane: init failed: " << summary.error() << "\n";
    err.flush();
    return kFailure;
  }
  print_summary(*summary, out, err);
  return kOk;
}

}  // namespace kestrane::cli
