// agent-hooks [status|install|reinstall|remove] [--agent <id>[,<id>...]]
#include <ostream>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/tool_files.hpp"
#include "core/install/agent_hooks.hpp"
#include "core/tool_root.hpp"
#include "core/util/text.hpp"

namespace kestrane::cli {
namespace {

using install::AgentFilter;

// Pads by counted code points, not bytes, so multi-byte labels and states line up in columns; text
// already at or past `width` comes back unchanged.
std::string pad(std::string_view text, std::size_t width) {
  std::string out(text);
  for (std::size_t n = util::count_code_points(text); n < width; ++n) out += ' ';
  return out;
}

// Any state not listed here, including one added later, shows as "?" rather than failing.
std::string_view symbol_of(std::string_view state) {
  if (state == "installed") return "✓";
  if (state == "partial") return "~";
  if (state == "not-installed") return "✗";
  if (state == "invalid-json") return "!";
  return "?";
}

// Prints one row per entry that agent_hooks_status gives: symbol, label padded to 28, state padded
// to 13, detection, then the settings path.
void write_status(std::ostream& out, const std::string& home) {
  for (const auto& row : install::agent_hooks_status(home, tool_root()))
    out << "  " << symbol_of(row.state) << "  " << pad(row.label, 28) << "  " << pad(row.state, 13) << "  ("
        << (row.detected ? "detected" : "not detected") << ")  " << row.settingsPath << '\n';
}

// The agent ids of --agent, or the complaint about the unknown ones.
std::expected<AgentFilter, std::string> parse_filter(const Args& args) {
  // Without --agent the filter is an empty AgentFilter; what an empty filter selects is decided
  // inside the install calls.
  auto value = flag_value(args, "--agent");
  if (!value) return AgentFilter{};
  std::vector<std::string> ids, unknown;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = value->find(',', start);
    // With no comma left, substr takes everything to the end; for "a,,b" the pieces are "a", ""
    // and "b", and the empty one is skipped below.
    std::string_view piece = std::string_view(*value).substr(start, comma == std::string::npos ? comma : comma - start);
    // Only valid UTF-8 is trimmed; an invalid piece is kept raw so it lands in `unknown` and is
    // printed through lossy_utf8.
    piece = util::is_valid_utf8(piece) ? util::trim(piece) : piece;
    if (!piece.empty()) (install::is_agent_id(piece) ? ids : unknown).emplace_back(piece);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Every piece known: the ids are returned in the given order, and a repeated id is kept.
  if (unknown.empty()) return AgentFilter{std::move(ids)};
  std::string message = "kestrane: unknown agent(s): ";
  // The complaint names each unknown piece, then every id in agent_table, so one run shows both
  // the mistake and the choices.
  for (std::size_t i = 0; i < unknown.size(); ++i) message += (i ? ", " : "") + util::lossy_utf8(unknown[i]);
  message += " — valid: ";
  bool first = true;
  for (const auto& agent : install::agent_table()) {
    message += (first ? "" : ", ") + std::string(agent.id);
    first = false;
  }
  return std::unexpected(message);
}

void write_errors(std::ostream& err, const std::vector<std::string>& errors) {
  for (const auto& error : errors) err << "kestrane: agent-hooks " << error << '\n';
}

// Errors are written before the per-agent lines; a result with invalid JSON goes to `err`, since
// that settings file was not changed.
void run_install(const AgentFilter& filter, std::ostream& out, std::ostream& err, const std::string& home) {
  std::vector<std::string> errors;
  auto results = install::install_agent_hooks(home, tool_root(), filter, &errors);
  write_errors(err, errors);
  if (results.empty()) out << "kestrane: no agent CLIs detected — pass --agent <id> to install for a specific agent\n";
  for (const auto& r : results) {
    if (r.state == "invalid-json")
      err << "kestrane: agent-hooks " << r.label << " — " << r.settingsPath << " is not valid JSON, left untouched\n";
    else out << "kestrane: agent-hooks " << r.label << " — " << r.state << " (" << r.settingsPath << ")\n";
  }
}

}  // namespace

Outcome cmd_agent_hooks(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  std::optional<std::string> subcommand = flag_value(args, "agent-hooks");
  // The filter is checked before the subcommand, so a bad --agent gives status 2 even for
  // `status`.
  auto filter = parse_filter(args);
  if (!filter) {
    err << filter.error() << '\n';
    return kUsage;
  }

  if (!subcommand || *subcommand == "status") {
    write_status(out, home);
    return kOk;
  }
  // Both writing subcommands stop first when tool files are missing; that message is returned as
  // an error, so run_entry exits with status 1.
  if (*subcommand == "install" || *subcommand == "reinstall")
    if (auto missing = missing_tool_files()) return std::unexpected(*missing);
  if (*subcommand == "install") {
    run_install(*filter, out, err, home);
    return kOk;
  }
  // Reinstall removes, then installs; only rows that were actually removed are reported here, and
  // the install prints the rest.
  if (*subcommand == "reinstall") {
    std::vector<std::string> errors;
    for (const auto& r : install::remove_agent_hooks(home, tool_root(), *filter, &errors))
      if (r.state == "removed") out << "kestrane: agent-hooks " << r.label << " — removed (reinstalling)\n";
    write_errors(err, errors);
    run_install(*filter, out, err, home);
    return kOk;
  }
  if (*subcommand == "remove") {
    std::vector<std::string> errors;
    for (const auto& r : install::remove_agent_hooks(home, tool_root(), *filter, &errors))
      out << "kestrane: agent-hooks " << r.label << " — " << r.state << " (" << r.settingsPath << ")\n";
    write_errors(err, errors);
    return kOk;
  }
  // An unknown subcommand still prints the status table, but exits with the usage status 2.
  write_status(out, home);
  return kUsage;
}

}  // namespace kestrane::cli
