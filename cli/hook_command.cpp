// `kestrane hook <event>`: the agents' hooks. The event arrives on standard input as one
// JSON object; the status tells the agent what to do; nothing goes to standard output,
// which some agents read as data.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/hook_gate.hpp"
#include "core/gate/gate_changes.hpp"
#include "core/install/commit_line.hpp"
#include "core/install/hook_project.hpp"
#include "core/util/paths.hpp"

namespace kestrane::cli {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kEvents = "commit, edit, session-start or stop";

std::string read_standard_input() {
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    else if (got < 0 && errno == EINTR) continue;
    else break;
  }
  return text;
}

bool is_directory(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_directory(dir, ec);
}

// Before a shell command: refuse a line that switches the git hooks off or rewrites the
// baseline, refuse a commit that stages the gate's own files, gate the staged files of a
// commit.
int commit_hook(const install::HookEvent& event, std::ostream& err, const std::string& home) {
  if (!event.command || !install::may_concern_the_gate(*event.command)) return kHookAllow;
  const std::string cwd = event_dir(event);
  // A directory the line could not really reach (missing, too long) is the event's own.
  auto reached = [&](const std::string& dir) { return is_directory(dir) ? dir : cwd; };
  install::LineVerdict verdict;
  try {
    verdict = install::read_commit_line(
        *event.command, cwd, home, [&](const std::string& dir) { return install::read_git_aliases(reached(dir)); });
  } catch (const std::exception&) {
    // A line the reader cannot finish is gated as a commit rather than let through.
    verdict = {std::nullopt, {cwd}};
  }
  if (verdict.refusal) {
    if (install::configured_top(reached(verdict.refusal->dir)) || install::configured_top(cwd)) {
      err << verdict.refusal->message << '\n';
      return kHookBlock;
    }
  }
  for (const std::string& dir : verdict.gateDirs) {
    auto top = install::configured_top(reached(dir));
    if (!top) continue;
    const std::string config = *top + "/.kestrane/config.toml";
    if (auto files = install::staged_gate_files(*top, guarded_rule_dirs(config)); !files.empty()) {
      err << install::gate_files_refusal(files) << '\n';
      return kHookBlock;
    }
    return hook_gate(*top, {"--staged", "--config", config}, err, home);
  }
  return kHookAllow;
}

// After an edit: refuse an edit of the files a person keeps, gate the edited file.
int edit_hook(const install::HookEvent& event, std::ostream& err, const std::string& home) {
  if (!event.filePath || event.filePath->empty()) return kHookAllow;
  std::string file = *event.filePath;
  if (!file.starts_with("/")) file = event_dir(event) + "/" + file;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return kHookAllow;
  if (auto refusal = install::guarded_edit_refusal(file, event_dir(event))) {
    err << *refusal << '\n';
    return kHookBlock;
  }
  const fs::path dir = fs::canonical(fs::path(file).parent_path(), ec);
  if (ec) return kHookAllow;
  auto top = install::configured_top(util::path_text(dir));
  if (!top) return kHookAllow;
  auto inside = util::strip_prefix(dir, *top);
  if (!inside) return kHookAllow;
  // The gate takes the path relative to the repository root.
  const std::string relative = util::path_text(*inside / fs::path(file).filename());
  const std::string config = *top + "/.kestrane/config.toml";
  for (const std::string& rules : guarded_rule_dirs(config)) {
    if (!relative.starts_with(rules + "/")) continue;
    err << "kestrane: " << rules << "/ holds the gate's rules and is changed only by a person. Undo your edit of "
        << file << " and ask the person to make the change.\n";
    return kHookBlock;
  }
  return hook_gate(*top, {"--file", relative, "--config", config}, err, home);
}

}  // namespace

std::string event_dir(const install::HookEvent& event) {
  if (event.cwd && !event.cwd->empty()) return *event.cwd;
  const char* project = std::getenv("CLAUDE_PROJECT_DIR");
  if (project != nullptr && *project != '\0') return project;
  std::error_code ec;
  return util::path_text(fs::current_path(ec));
}

Outcome cmd_hook(const Args& args, std::ostream&, std::ostream& err, const std::string& home) {
  const auto event_word = flag_value(args, "hook");
  if (!event_word ||
      (*event_word != "commit" && *event_word != "edit" && *event_word != "session-start" && *event_word != "stop")) {
    err << "kestrane: hook needs its event: " << kEvents << '\n';
    return kUsage;
  }
  const install::HookEvent event = install::read_hook_event(read_standard_input());
  try {
    if (*event_word == "commit") return commit_hook(event, err, home);
    if (*event_word == "edit") return edit_hook(event, err, home);
    if (*event_word == "session-start") return hook_session_start(event, err, home);
    return hook_stop(event, err, home);
  } catch (const std::exception& e) {
    // No verdict is no pass where the gate is on; elsewhere the agent is not stopped.
    if (!install::configured_top(event_dir(event))) return kHookAllow;
    err << "kestrane: the " << *event_word << " hook failed (" << e.what()
        << ") — blocked until it runs cleanly; tell the person\n";
    return kHookBlock;
  }
}

}  // namespace kestrane::cli
