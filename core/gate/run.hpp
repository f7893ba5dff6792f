#pragma once
// The gate run: collect violations from every engine, filter them by severity,
// suppressions and (commit tier) the baseline, report what is left.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/gate/candidates.hpp"
#include "core/gate/gate_changes.hpp"
#include "core/gate/inputs.hpp"
#include "core/ledger/ratchet.hpp"
#include "core/rules/violation.hpp"

namespace kestrane {

enum class Tier { Unspecified, Fast, Commit };

struct Collection {
  std::vector<Violation> violations;
  std::vector<std::string> notes;
  std::map<std::string, std::string> stagedRenames;  // Staged mode: new path -> old path
  // Set when the changes of a staged or range run could not be listed: nothing was
  // checked, and the run must not pass.
  std::optional<std::string> failure;
};

// Candidates, regex rules, structural rules, then (commit tier) checkers. A staged or
// range run takes its listing and blobs from `reads` when given.
Collection collect_violations(const Config& config, const CandidateRequest& request, Tier effective_tier,
                              git::CommitReads* reads = nullptr);

struct GateResult {
  std::vector<Violation> blocking;  // in the order found; the report sorts them
  // Findings whose severity does not block in this mode (neither suppressed nor in the
  // baseline): shown after the report, never counted in the status.
  std::vector<Violation> advisory;
  std::size_t baselined = 0;  // violations the baseline knows, not blocking
  // Files and rules whose count rose above a non-zero baseline count: the blocking
  // violations among them are those whose lines the baseline does not hold.
  std::vector<ledger::RatchetExcess> excess;
  std::vector<std::string> warnings;  // in the order they arose, without the warning prefix
  // A run that could not look at what it was asked to check (a failed listing): it
  // neither passes nor reports violations; the sentence says why.
  std::optional<std::string> failure;
  // A range run's unreviewed changes to the gate's own files: they block like violations.
  std::vector<GateFileChange> gateChanges;
  bool blocked() const { return !blocking.empty() || !gateChanges.empty(); }
};

// `request.mode` is Staged, Range or File; `inputs` holds the suppressions and baseline the run
// reads (a commit-tier run without a loaded baseline reads the working tree's). Problems
// in one file or tool become warnings; a listing that fails sets `failure`.
GateResult run_gate(const CandidateRequest& request, const Config& config, Tier tier, GateInputs inputs);

// The text the gate prints on standard error: each warning line, then the boxed report
// of what blocks (without escape sequences when `colour` is false), or the clean line
// when only baselined violations were found, then the advisory section when any.
std::string render_gate_text(const GateResult& result, CandidateMode mode, bool colour = true);

// Severity and suppression filter shared with the baseline command. Appends the
// malformed-suppressions warning to `warnings`.
std::vector<Violation> filter_blocking(std::vector<Violation> violations, const std::set<std::string>& severities,
                                       const ledger::Suppressions& suppressions, std::vector<std::string>& warnings);

}  // namespace kestrane
