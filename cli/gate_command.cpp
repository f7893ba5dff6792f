// The gate branch (--staged / --file / --self-test) and the baseline command.
#include <exception>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "core/gate/baseline_command.hpp"
#include "core/gate/report.hpp"
#include "core/gate/run.hpp"
#include "core/selftest/selftest.hpp"
#include "core/stats/record.hpp"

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

}  // namespace

Outcome cmd_gate(const Args& args, std::ostream&, std::ostream& err, const std::string& home) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  if (has_word(args, "--self-test")) {
    const selftest::SelfTestReport report = selftest::run_self_test(*config);
    err << report.text();
    err.flush();
    return report.passed() ? kOk : kFailure;
  }

  Tier tier = Tier::Unspecified;
  if (auto value = flag_value(args, "--tier")) {
    if (*value == "fast") tier = Tier::Fast;
    else if (*value == "commit") tier = Tier::Commit;
    else {
      err << "kestrane: --tier must be fast|commit\n";
      return kUsage;
    }
  }

  CandidateRequest request;
  if (has_word(args, "--staged")) {
    request.mode = CandidateMode::Staged;
  } else if (auto file = flag_value(args, "--file")) {
    request.mode = CandidateMode::File;
    request.filePath = *file;
  } else {
    err << "kestrane: unknown command — run 'kestrane --help'\n";
    return kUsage;
  }

  const bool staged = request.mode == CandidateMode::Staged;
  const bool commit_tier = tier == Tier::Commit || (tier == Tier::Unspecified && staged);
  GateInputs inputs;
  if (staged) {
    // A tracked configuration counts as staged, like the files it governs.
    std::vector<std::string> warnings;
    const std::vector<TrackedFile> files = read_gate_files(*config);
    auto committed = staged_config(std::move(*config), files[0], warnings);
    for (const auto& warning : warnings) write_warning(err, warning);
    if (!committed) {
      const std::string& message = committed.error();
      err << (message.starts_with("kestrane:") ? "" : "kestrane: ") << message << '\n';
      return kFailure;
    }
    config = std::move(*committed);
    inputs = staged_inputs(*config, commit_tier, files);
  } else {
    inputs = worktree_inputs(*config, commit_tier);
  }
  GateResult result = run_gate(request, *config, tier, std::move(inputs));
  err << render_gate_text(result, request.mode);
  err.flush();
  if (!result.blocked()) return kOk;
  if (request.mode == CandidateMode::Staged) record_guarded(result.blocking, *config, home, err);
  return kBlocked;
}

Outcome cmd_baseline(const Args& args, std::ostream& out, std::ostream& err, const std::string&) {
  auto config = require_config(args, err);
  if (!config) return config.error();
  BaselineAction action = has_word(args, "--update")  ? BaselineAction::Update
                          : has_word(args, "--prune") ? BaselineAction::Prune
                                                      : BaselineAction::Write;
  BaselineOutcome outcome = run_baseline_command(*config, action);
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
