/*
 * Picks the handler for a command line and turns its Outcome into a process status. dispatch
 * handles help and version first, then matches the first standalone word against a fixed table;
 * any other line, or a word the table lacks, goes to the gate branch, which rejects lines without
 * a mode flag. run_entry prints error messages with a single "kestrane: " prefix and maps them to
 * status 1.
 */
#include "cli/dispatch.hpp"

#include <cstdlib>
#include <functional>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/usage.hpp"
#include "core/util/text.hpp"

namespace kestrane::cli {
namespace {

struct CommandEntry {
  std::string_view word;
  Outcome (*handler)(const Args&, std::ostream&, std::ostream&, const std::string&);
};

// The command is the first word on the line that is neither a flag nor a flag's value;
// when it names none of these, the gate branch runs.
constexpr CommandEntry kCommands[] = {
    {"init", cmd_init},
    {"stats", cmd_stats},
    {"install-hooks", cmd_install_hooks},
    {"agent-hooks", cmd_agent_hooks},
    {"install-skills", cmd_install_skills},
    {"audit", cmd_audit},
    {"baseline", cmd_baseline},
    {"uninstall", cmd_uninstall},
    {"doctor", cmd_doctor},
    {"hook", cmd_hook},
};

Outcome write_usage(std::ostream& out) {
  out << kUsageText << '\n';
  out.flush();
  if (!out) return std::unexpected("write stdout: failed to write the usage text");
  return kOk;
}

}  // namespace

Outcome dispatch(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  // has_word skips flag values, so `--file --help` checks a file named "--help"; a bare "help"
  // counts only as the first argument.
  if (args.size() <= 1 || has_word(args, "--help") || has_word(args, "-h") || args[1] == "help")
    return write_usage(out);
  if (args[1] == "--version") {
    out << kVersionLine << '\n';
    out.flush();
    return kOk;
  }
  // A word that isn't in the table, such as "foo", also falls through to cmd_gate.
  if (auto word = first_word(args))
    for (const auto& command : kCommands)
      if (*word == command.word) return command.handler(args, out, err, home);
  return cmd_gate(args, out, err, home);
}

// Numeric statuses pass through unchanged; only an error message becomes kFailure (1).
int run_entry(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  Outcome outcome = dispatch(args, out, err, home);
  if (outcome) return *outcome;
  const std::string& message = outcome.error();
  err << (message.starts_with("kestrane:") ? "" : "kestrane: ") << message << '\n';
  err.flush();
  return kFailure;
}

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !util::is_valid_utf8(home)) return "/";
  return home;
}

}  // namespace kestrane::cli
