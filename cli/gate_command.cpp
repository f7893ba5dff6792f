// The gate branch (--staged / --file / --diff / --self-test) and the baseline command.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/usage.hpp"
#include "core/checkers/phase.hpp"
#include "core/gate/baseline_command.hpp"
#include "core/gate/commit_run.hpp"
#include "core/gate/report.hpp"
#include "core/gate/report_json.hpp"
#include "core/gate/report_sarif.hpp"
#include "core/gate/run.hpp"
#include "core/selftest/selftest.hpp"
#include "core/stats/record.hpp"
#include "core/util/progress.hpp"
#include "core/util/text.hpp"

namespace kestrane::cli {
namespace {

// Recording never changes the gate's status; a fault in it is reported and ignored.
void record_guarded(const std::vector<Violation>& blocking, const Config& config, const std::string& home,
                    std::ostream& err) {
  try {
    for (const auto& warning : stats::record_incidents(blocking, config, home)) write_warning(err, warning);
  } catch (const std::exception& e) {
    std::string what = e.what();
    write_warning(err, "stats record failed (" + (what.empty() ? std::string("unknown error") : what) + ") — ignored");
  } catch (...) {
    write_warning(err, "stats record failed (unknown error) — ignored");
  }
}

// A staged run is a commit attempt, and recorded, unless a person started it at a
// terminal outside git's commit hooks (git sets GIT_INDEX_FILE for them; the agents'
// hooks run without a terminal). A person's own check is not an incident.
bool is_commit_attempt() {
  const char* index = std::getenv("GIT_INDEX_FILE");
  return (index != nullptr && *index != '\0') || ::isatty(STDIN_FILENO) == 0;
}

void record_clean_guarded(const Config& config, const std::string& home, std::ostream& err) {
  try {
    for (const auto& warning : stats::record_clean_commit(config, home)) write_warning(err, warning);
  } catch (...) {
    write_warning(err, "stats record failed (unknown error) — ignored");
  }
}

enum class ReportFormat { Text, Json, Sarif };

// The value of --format (text when absent); nullopt for any other word.
std::optional<ReportFormat> report_format(const Args& args) {
  auto value = flag_value(args, "--format");
  if (!value || *value == "text") return ReportFormat::Text;
  if (*value == "json") return ReportFormat::Json;
  if (*value == "sarif") return ReportFormat::Sarif;
  return std::nullopt;
}

// The text report keeps its colours unless NO_COLOR is set to something.
bool colour_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

std::string_view mode_word(CandidateMode mode) {
  switch (mode) {
    case CandidateMode::Staged: return "staged";
    case CandidateMode::File: return "file";
    case CandidateMode::Range: return "diff";
    case CandidateMode::All: return "full";
  }
  return "staged";
}

// The mode the flags ask for, or the usage complaint. `--staged` wins over `--file`,
// which wins over `--diff`.
std::expected<GateRequest, std::string> gate_request(const Args& args) {
  GateRequest request;
  if (has_word(args, "--staged")) {
    request.mode = CandidateMode::Staged;
  } else if (auto file = flag_value(args, "--file")) {
    request.mode = CandidateMode::File;
    request.filePath = *file;
  } else if (has_word(args, "--diff")) {
    auto base = flag_value(args, "--diff");
    if (!base) return std::unexpected("kestrane: --diff needs a base: a commit, branch or tag");
    request.mode = CandidateMode::Range;
    request.base = *base;
    request.acceptGateChanges = has_word(args, "--accept-gate-changes");
  } else {
    return std::unexpected("kestrane: unknown command — run 'kestrane --help'");
  }
  return request;
}

void write_line(std::ostream& err, const std::string& message) {
  err << (message.starts_with("kestrane:") ? "" : "kestrane: ") << message << '\n';
}

}  // namespace

Outcome cmd_gate(const Args& args, std::ostream& out, std::ostream& err, const std::string& home, bool* blocked) {
  const bool self_test = has_word(args, "--self-test");
  auto request = gate_request(args);
  // A commit waits for this run: git starts listing the staged changes and reading blobs
  // now, while the configuration and its rules load.
  GateStart start;
  if (!self_test && request) start = start_gate_run(flag_value(args, "--config").value_or(""), request->mode);
  auto config = require_config(args, err);
  if (!config) return config.error();
  if (self_test) {
    const selftest::SelfTestReport report = selftest::run_self_test(*config);
    err << report.text();
    err.flush();
    return report.passed() ? kOk : kFailure;
  }

  if (auto value = flag_value(args, "--tier")) {
    if (*value != "fast" && *value != "commit") {
      err << "kestrane: --tier must be fast|commit\n";
      return kUsage;
    }
  }
  auto format = report_format(args);
  if (!format) {
    err << "kestrane: --format must be text|json|sarif\n";
    return kUsage;
  }
  if (!request) {
    err << request.error() << '\n';
    return kUsage;
  }
  if (auto value = flag_value(args, "--tier")) request->tier = *value == "fast" ? Tier::Fast : Tier::Commit;

  auto run = run_gate_request(std::move(*config), *request, std::move(start));
  if (!run) {
    for (const auto& warning : run.error().warnings) write_warning(err, warning);
    write_line(err, run.error().message);
    err.flush();
    return run.error().usage ? kUsage : kFailure;
  }
  const GateResult& result = run->result;
  switch (*format) {
    case ReportFormat::Text: err << render_gate_text(result, request->mode, colour_wanted()); break;
    case ReportFormat::Json: out << render_gate_json(result, mode_word(request->mode)); break;
    case ReportFormat::Sarif: out << render_gate_sarif(result, kVersion); break;
  }
  out.flush();
  err.flush();
  // A branch range in CI is not an agent's commit: only the commit path records.
  const bool recorded = request->mode == CandidateMode::Staged && is_commit_attempt();
  if (!result.blocked()) {
    if (recorded) record_clean_guarded(run->config, home, err);
    return kOk;
  }
  if (recorded) record_guarded(result.blocking, run->config, home, err);
  if (blocked) *blocked = true;
  return kBlocked;
}

Outcome cmd_baseline(const Args& args, std::ostream& out, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  BaselineAction action = has_word(args, "--update")  ? BaselineAction::Update
                          : has_word(args, "--prune") ? BaselineAction::Prune
                                                      : BaselineAction::Write;
  BaselineOutcome outcome;
  {
    // On a terminal, a scan that takes longer than a second says so until it ends.
    util::ProgressLine progress(STDERR_FILENO, [] {
      const auto running = checkers::running_checkers();
      std::string text = "kestrane: scanning every file under the roots";
      if (!running.empty()) text += "; checkers running: " + util::joined(running, ", ");
      return text;
    });
    outcome = run_baseline_command(*config, action);
  }
  for (const auto& warning : outcome.warnings) write_warning(err, warning);
  err.flush();
  if (outcome.refusal) {
    err << *outcome.refusal << '\n';
    return kUsage;
  }
  if (outcome.error) return std::unexpected(*outcome.error);
  out << outcome.summary;
  out.flush();
  return kOk;
}

}  // namespace kestrane::cli
