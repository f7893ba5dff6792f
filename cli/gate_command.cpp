// The gate branch (--staged / --file / --diff / --self-test) and the baseline command.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/usage.hpp"
#include "core/checkers/phase.hpp"
#include "core/gate/baseline_command.hpp"
#include "core/gate/report.hpp"
#include "core/gate/report_json.hpp"
#include "core/gate/report_sarif.hpp"
#include "core/gate/run.hpp"
#include "core/git/changes.hpp"
#include "core/git/commit_reads.hpp"
#include "core/selftest/selftest.hpp"
#include "core/stats/record.hpp"
#include "core/util/paths.hpp"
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

// The reads start in the configuration's directory: the repository that holds it is the
// one the run checks. None without a configuration path. A staged run also lists its
// changes and asks for its gate files at once; a range does both once it knows its
// commits.
std::shared_ptr<git::CommitReads> start_commit_reads(const Args& args, bool staged) {
  auto path = flag_value(args, "--config");
  if (!path || path->empty()) return nullptr;
  std::error_code ec;
  const std::filesystem::path config = std::filesystem::absolute(*path, ec);
  const std::filesystem::path dir = config.parent_path();
  if (ec || !std::filesystem::is_directory(dir, ec)) return nullptr;
  auto reads = std::make_shared<git::CommitReads>(dir.string(), staged);
  if (staged) ask_gate_files_ahead(reads->blobs(), config.string());
  return reads;
}

// The early reads ran git in the configuration's directory. They are the repository's
// only when that directory really lies inside the root: a linked configuration directory
// can lead git into another repository, or none (the root is then the directory's parent).
bool lies_within(const std::string& dir, const std::string& root) {
  std::error_code ec;
  const std::filesystem::path real_dir = std::filesystem::canonical(dir, ec);
  if (ec) return false;
  const std::filesystem::path real_root = std::filesystem::canonical(root, ec);
  return !ec && util::strip_prefix(real_dir, real_root).has_value();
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

}  // namespace

Outcome cmd_gate(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  // A commit waits for this run: git starts listing the staged changes and reading blobs
  // now, while the configuration and its rules load.
  std::shared_ptr<git::CommitReads> reads;
  if (!has_word(args, "--self-test")) {
    if (has_word(args, "--staged")) reads = start_commit_reads(args, true);
    else if (!flag_value(args, "--file") && flag_value(args, "--diff")) reads = start_commit_reads(args, false);
  }
  auto config = require_config(args, err);
  if (!config) return config.error();
  if (reads && !lies_within(reads->directory(), config->root)) reads.reset();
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
  auto format = report_format(args);
  if (!format) {
    err << "kestrane: --format must be text|json|sarif\n";
    return kUsage;
  }

  CandidateRequest request;
  if (has_word(args, "--staged")) {
    request.mode = CandidateMode::Staged;
  } else if (auto file = flag_value(args, "--file")) {
    request.mode = CandidateMode::File;
    request.filePath = *file;
  } else if (has_word(args, "--diff")) {
    auto base = flag_value(args, "--diff");
    if (!base) {
      err << "kestrane: --diff needs a base: a commit, branch or tag\n";
      return kUsage;
    }
    auto range = git::branch_range(config->root, *base);
    if (!range) {
      err << "kestrane: " << range.error() << '\n';
      return kUsage;
    }
    request.mode = CandidateMode::Range;
    request.range = std::move(*range);
  } else {
    err << "kestrane: unknown command — run 'kestrane --help'\n";
    return kUsage;
  }

  const bool staged = request.mode == CandidateMode::Staged;
  const bool range = request.mode == CandidateMode::Range;
  const bool commit_tier = tier == Tier::Commit || (tier == Tier::Unspecified && checks_a_commit(request.mode));
  GateInputs inputs;
  std::vector<GateFileChange> gate_changes;
  if (checks_a_commit(request.mode)) {
    // A tracked configuration counts as committed, like the files it governs: the staged
    // copy for a commit, the branch's last commit for a range.
    std::vector<std::string> warnings;
    // A range's listing starts now, while its gate files are read.
    if (range) {
      if (!reads) reads = std::make_shared<git::CommitReads>(config->root, false);
      reads->list_range(request.range);
    }
    git::BlobReader* blobs = reads ? &reads->blobs() : nullptr;
    std::vector<TrackedFile> staged_files;
    std::expected<Config, std::string> committed = std::unexpected("");
    if (range) {
      // CI trusts only the merge base's gate files: a branch's own exceptions,
      // baseline entries or configuration wait for a person's review.
      auto files = range_files(std::move(*config), request.range, blobs, reads->listed(),
                               has_word(args, "--accept-gate-changes"));
      if (files) {
        committed = std::move(files->config);
        inputs = std::move(files->inputs);
        gate_changes = std::move(files->changes);
      } else {
        committed = std::unexpected(files.error());
      }
    } else {
      staged_files = read_gate_files(*config, "HEAD", blobs, Heads::Later);
      committed = staged_config(std::move(*config), staged_files[0], warnings, blobs);
    }
    if (!committed) {
      for (const auto& warning : warnings) write_warning(err, warning);
      const std::string& message = committed.error();
      err << (message.starts_with("kestrane:") ? "" : "kestrane: ") << message << '\n';
      return kFailure;
    }
    config = std::move(*committed);
    // git would commit trees the cache tree names, not the listed entries: nothing the
    // run could check is what the commit holds.
    if (staged && reads && reads->commits_unlisted_content()) {
      for (const auto& warning : warnings) write_warning(err, warning);
      err << "kestrane: the index's cache tree disagrees with its staged entries — git would commit content that "
             "`git diff --cached` does not show; rebuild it with: git ls-files -s -z | git update-index -z "
             "--index-info\n";
      return kFailure;
    }
    if (staged) inputs = staged_inputs(*config, commit_tier, staged_files, blobs);
    inputs.git = std::move(reads);
    inputs.warnings.insert(inputs.warnings.begin(), warnings.begin(), warnings.end());
  } else {
    inputs = worktree_inputs(*config, commit_tier);
  }
  GateResult result = run_gate(request, *config, tier, std::move(inputs));
  result.gateChanges = std::move(gate_changes);
  if (result.failure) {
    // Nothing was checked: the run says why and fails rather than pass unseen changes.
    for (const auto& warning : result.warnings) write_warning(err, warning);
    err << "kestrane: " << *result.failure << " — nothing was checked\n";
    err.flush();
    return kFailure;
  }
  switch (*format) {
    case ReportFormat::Text: err << render_gate_text(result, request.mode, colour_wanted()); break;
    case ReportFormat::Json: out << render_gate_json(result, mode_word(request.mode)); break;
    case ReportFormat::Sarif: out << render_gate_sarif(result, kVersion); break;
  }
  out.flush();
  err.flush();
  if (!result.blocked()) return kOk;
  // A branch range in CI is not an agent's commit: only the commit path records.
  if (staged) record_guarded(result.blocking, *config, home, err);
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
