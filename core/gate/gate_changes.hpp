#pragma once
// What a branch changes in the gate's own files: the configuration, suppressions.json,
// baseline.json and the project's rule directories. A range run (CI) checks a branch with
// the copies its merge base holds, so that a branch cannot carry its own exceptions; a
// change to them is a change to the gate and needs a person's review. A suppressions or
// baseline file that only loses entries (fixed violations, a prune) makes the gate
// stricter and needs none.
#include <expected>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/gate/inputs.hpp"
#include "core/git/changes.hpp"

namespace kestrane {

struct GateFileChange {
  std::string path;  // repository-relative
  std::string what;  // "added", "deleted", "changed", "adds 2 suppression(s)", ...
};

// `base` and `head`: read_gate_files of one configuration at the merge base and at the
// branch's head. `changes`: the branch's listing, for the rule directories (`rule_dirs`,
// repository-relative); nullptr when it could not be made (the run fails on it anyway).
std::vector<GateFileChange> gate_file_changes(const GateFiles& base, const GateFiles& head,
                                              const std::vector<git::Change>* changes,
                                              const std::vector<std::string>& rule_dirs);

// The lines the text report prints for unreviewed changes (empty for none).
std::string render_gate_changes(const std::vector<GateFileChange>& changes);

// The project's rule directories that lie inside the repository, repository-relative:
// those the run reads, and the configuration's `astRules` even before it exists.
std::vector<std::string> repository_rule_dirs(const Config& config);

// The rule directories of the configuration at `config_path` as the working tree, the
// index and HEAD hold it, together; none when it does not load.
std::vector<std::string> guarded_rule_dirs(const std::string& config_path);

// A range run's configuration and inputs. Without `accept`, the merge base's copies of
// the gate's files are used and every change the branch makes to them is returned in
// `changes` (the run blocks on them); with `accept` (a reviewed change), the branch's
// copies are used and the changes become a warning. `config` is the working tree's.
struct RangeFiles {
  Config config;
  GateInputs inputs;
  std::vector<GateFileChange> changes;
};
std::expected<RangeFiles, std::string> range_files(Config config, const git::BranchRange& range,
                                                   git::BlobReader* session, const std::vector<git::Change>* listing,
                                                   bool accept);

}  // namespace kestrane
