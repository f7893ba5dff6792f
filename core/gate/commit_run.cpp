#include "core/gate/commit_run.hpp"

#include <filesystem>

#include "core/gate/gate_changes.hpp"
#include "core/gate/inputs.hpp"
#include "core/git/changes.hpp"
#include "core/git/commit_reads.hpp"
#include "core/util/paths.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// The early reads ran git in the configuration's directory. They are the repository's
// only when that directory really lies inside the root: a linked configuration directory
// can lead git into another repository, or none (the root is then the directory's parent).
bool lies_within(const std::string& dir, const std::string& root) {
  std::error_code ec;
  const fs::path real_dir = fs::canonical(dir, ec);
  if (ec) return false;
  const fs::path real_root = fs::canonical(root, ec);
  return !ec && util::strip_prefix(real_dir, real_root).has_value();
}

GateRunError failure(std::string message, std::vector<std::string> warnings = {}) {
  return GateRunError{false, std::move(message), std::move(warnings)};
}

}  // namespace

GateStart start_gate_run(const std::string& config_path, CandidateMode mode) {
  const bool staged = mode == CandidateMode::Staged;
  if (config_path.empty() || !checks_a_commit(mode)) return {};
  std::error_code ec;
  const fs::path config = fs::absolute(config_path, ec);
  const fs::path dir = config.parent_path();
  if (ec || !fs::is_directory(dir, ec)) return {};
  auto reads = std::make_shared<git::CommitReads>(dir.string(), staged);
  if (staged) ask_gate_files_ahead(reads->blobs(), config.string());
  return GateStart{std::move(reads)};
}

std::expected<GateRun, GateRunError> run_gate_request(Config config, const GateRequest& request, GateStart start) {
  std::shared_ptr<git::CommitReads> reads = std::move(start.reads);
  if (reads && !lies_within(reads->directory(), config.root)) reads.reset();
  CandidateRequest candidates{.mode = request.mode, .filePath = request.filePath, .range = {}};
  if (request.mode == CandidateMode::Range) {
    auto range = git::branch_range(config.root, request.base);
    if (!range) return std::unexpected(GateRunError{true, range.error(), {}});
    candidates.range = std::move(*range);
  }
  const bool staged = request.mode == CandidateMode::Staged;
  const bool commit_tier =
      request.tier == Tier::Commit || (request.tier == Tier::Unspecified && checks_a_commit(request.mode));

  GateInputs inputs;
  std::vector<GateFileChange> gate_changes;
  if (!checks_a_commit(request.mode)) {
    inputs = worktree_inputs(config, commit_tier);
  } else if (!staged) {
    // A range's listing starts now, while its gate files are read. CI trusts only the
    // merge base's gate files: a branch's own exceptions, baseline entries or
    // configuration wait for a person's review.
    if (!reads) reads = std::make_shared<git::CommitReads>(config.root, false);
    reads->list_range(candidates.range);
    auto files =
        range_files(std::move(config), candidates.range, &reads->blobs(), reads->listed(), request.acceptGateChanges);
    if (!files) return std::unexpected(failure(files.error()));
    config = std::move(files->config);
    inputs = std::move(files->inputs);
    gate_changes = std::move(files->changes);
  } else {
    // A tracked configuration counts as committed, like the files it governs.
    std::vector<std::string> warnings;
    git::BlobReader* blobs = reads ? &reads->blobs() : nullptr;
    GateFiles files = read_gate_files(config, "HEAD", blobs, Heads::Later);
    auto committed = staged_config(std::move(config), files.config, warnings, blobs);
    if (!committed) return std::unexpected(failure(committed.error(), std::move(warnings)));
    config = std::move(*committed);
    // git would commit trees the cache tree names, not the listed entries: nothing the
    // run could check is what the commit holds.
    if (reads && reads->commits_unlisted_content())
      return std::unexpected(
          failure("the index's cache tree disagrees with its staged entries — git would commit content that `git diff "
                  "--cached` does not show; rebuild it with: git ls-files -s -z | git update-index -z --index-info",
                  std::move(warnings)));
    inputs = staged_inputs(config, commit_tier, &files, blobs);
    inputs.warnings.insert(inputs.warnings.begin(), warnings.begin(), warnings.end());
  }
  inputs.git = std::move(reads);

  GateResult result = run_gate(candidates, config, request.tier, std::move(inputs));
  // Nothing was checked: the run fails rather than pass changes it never saw.
  if (result.failure) return std::unexpected(failure(*result.failure + " — nothing was checked", result.warnings));
  result.gateChanges = std::move(gate_changes);
  return GateRun{std::move(config), std::move(candidates), std::move(result)};
}

}  // namespace kestrane
