#pragma once
// The one door of a gate run (`--staged`, `--file`, `--diff`). The command line parses its
// flags, calls start_gate_run as early as it can (a commit waits for this run: git lists
// the changes and reads blobs while the configuration and its rules load), loads the
// configuration, calls run_gate_request and prints what comes back.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "core/candidate_mode.hpp"
#include "core/config.hpp"
#include "core/gate/run.hpp"

namespace kestrane {

namespace git {
class CommitReads;
}

struct GateRequest {
  CandidateMode mode = CandidateMode::Staged;  // Staged, File or Range
  std::string filePath;                        // File: the path exactly as given
  std::string base;                            // Range: the base as the user named it
  Tier tier = Tier::Unspecified;
  bool acceptGateChanges = false;  // Range: a person reviewed the branch's gate files
};

// The git work a staged or range run starts before its configuration loads.
struct GateStart {
  std::shared_ptr<git::CommitReads> reads;
};

// Starts, in the directory of the configuration at `config_path` (as given on the command
// line), the listing of a staged run's changes and the reads of its gate files; a range
// run's reader only. Nothing for a file run or a directory that does not exist.
GateStart start_gate_run(const std::string& config_path, CandidateMode mode);

struct GateRun {
  Config config;  // the configuration the run used: a commit's own copy when it has one
  CandidateRequest request;
  GateResult result;
};

struct GateRunError {
  bool usage = false;                 // a bad request (status 2) rather than a failure (1)
  std::string message;                // one line, without the "kestrane: " prefix
  std::vector<std::string> warnings;  // to be shown before it
};

// The run. `config` is the working tree's configuration; `start` what start_gate_run
// began for the same request (or nothing: the run starts its own reads).
std::expected<GateRun, GateRunError> run_gate_request(Config config, const GateRequest& request, GateStart start = {});

}  // namespace kestrane
