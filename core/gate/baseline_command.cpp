#include "core/gate/baseline_command.hpp"

#include <algorithm>
#include <set>
#include <sstream>

#include "core/gate/inputs.hpp"
#include "core/gate/report.hpp"
#include "core/gate/run.hpp"
#include "core/git/changes.hpp"
#include "core/ledger/baseline.hpp"
#include "core/ledger/line_hash.hpp"
#include "core/ledger/ratchet.hpp"
#include "core/ledger/suppressions.hpp"
#include "core/util/fs.hpp"
#include "core/util/time.hpp"
#include "core/util/try.hpp"

namespace kestrane {
namespace {

std::string entry_word(std::size_t n) { return n == 1 ? "entry" : "entries"; }

// "ruleA×3, ruleB×1": top five rules by count, then by id.
std::string absorbed_summary(const std::vector<const Violation*>& absorbed) {
  std::map<std::string, std::size_t> counts;
  for (const Violation* v : absorbed) ++counts[v->ruleId];
  std::vector<std::pair<std::string, std::size_t>> groups(counts.begin(), counts.end());
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (std::size_t i = 0; i < groups.size() && i < 5; ++i) {
    if (i > 0) out += ", ";
    out += groups[i].first + "×" + std::to_string(groups[i].second);
  }
  return out;
}

}  // namespace

std::vector<Violation> current_violations(const Config& config, std::vector<std::string>& warnings) {
  CandidateRequest request{CandidateMode::All, {}, {}};
  Collection collection = collect_violations(config, request, Tier::Commit);
  warnings.insert(warnings.end(), std::make_move_iterator(collection.notes.begin()),
                  std::make_move_iterator(collection.notes.end()));
  return filter_blocking(std::move(collection.violations), config.stagedSeverities,
                         ledger::load_suppressions(config.suppressionsPath), warnings);
}

ledger::RatchetOutcome count_against_baseline(const Config& config, const ledger::BaselineEntries& entries,
                                              const std::vector<Violation>& violations) {
  // Renames since the baseline was last committed (and those staged), read once and only
  // when some file holds more than the baseline counts under its current path.
  std::optional<std::map<std::string, std::string>> renames;
  auto earlier_paths = [&](const std::string& file) {
    if (!renames) {
      renames.emplace();
      const std::string relative = repository_relative(config.root, config.baselinePath);
      if (auto commit = relative.empty() ? std::nullopt : git::last_commit_touching(config.root, relative)) {
        // Without a listing of what is staged, staged renames are not followed: an entry
        // of a renamed file then counts under its old path only, never for another file.
        const auto staged = git::list_staged_changes(config.root);
        renames = git::renames_since(config.root, *commit,
                                     staged ? git::renames_of(*staged) : std::map<std::string, std::string>{});
      }
    }
    std::vector<std::string> paths;
    if (auto renamed = renames->find(file); renamed != renames->end()) paths.push_back(renamed->second);
    return paths;
  };
  return ledger::apply_ratchet(entries, violations, earlier_paths);
}

namespace {

// The command's work; the summary goes to `out`, warnings and refusals into `outcome`.
std::expected<void, std::string> baseline_action(const Config& config, BaselineAction action, BaselineOutcome& outcome,
                                                 std::ostream& out) {
  const bool exists = util::entry_exists(config.baselinePath);
  // The file comes with the repository, which may be a stranger's: a link in it must not
  // carry the write elsewhere. Checked before the scan, which can take minutes.
  const auto target = util::confine(config.root, config.baselinePath);

  if (action == BaselineAction::Prune) {
    ledger::Baseline old = ledger::load_baseline(config.baselinePath);
    if (old.status != ledger::BaselineStatus::Loaded) {
      outcome.refusal = "kestrane: no valid baseline to prune";
      return {};
    }
    if (!target) return std::unexpected(target.error());
    // What the gate lets pass stays, under today's lines, paths and counts: an edited or
    // moved line keeps its place, a fixed one leaves, and no count rises.
    const auto current = current_violations(config, outcome.warnings);
    const auto counted = count_against_baseline(config, old.entries, current);
    // A file and rule over their count keep the count: the lines the baseline holds, then
    // the first of the others up to it (which of them is old, nothing can tell).
    std::map<std::pair<std::string, std::string>, std::size_t> room;
    for (const auto& excess : counted.excess) room[{excess.file, excess.ruleId}] = excess.expected;
    std::vector<Violation> passing;
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (counted.blocks[i]) continue;
      passing.push_back(current[i]);
      if (auto left = room.find({current[i].file, current[i].ruleId}); left != room.end() && left->second > 0)
        --left->second;
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (!counted.blocks[i]) continue;
      auto left = room.find({current[i].file, current[i].ruleId});
      if (left == room.end() || left->second == 0) continue;
      --left->second;
      passing.push_back(current[i]);
    }
    ledger::BaselineEntries kept = ledger::baseline_entries(passing);
    // An entry that moved to a new line or path is kept, not resolved.
    const std::size_t removed = old.entries.size() > kept.size() ? old.entries.size() - kept.size() : 0;
    KESTRANE_TRY_AS(written, ledger::write_baseline_entries(target->physical.string(), kept, util::now_timestamp()));
    out << "kestrane: baseline pruned — " << removed << " resolved " << entry_word(removed) << " removed, "
        << kept.size() << " kept\n";
    return {};
  }

  if (!exists) {
    if (!target) return std::unexpected(target.error());
    auto violations = current_violations(config, outcome.warnings);
    KESTRANE_TRY_AS(written, ledger::write_baseline(target->physical.string(), violations, util::now_timestamp()));
    out << "kestrane: baseline written — " << *written << " " << entry_word(*written) << " → " << config.baselinePath
        << "\n";
    return {};
  }

  if (action != BaselineAction::Update) {
    outcome.refusal =
        "kestrane: baseline.json exists — use `baseline --update` to re-snapshot (this re-absorbs ALL current "
        "violations) or `baseline --prune` to drop resolved entries";
    return {};
  }

  if (!target) return std::unexpected(target.error());
  ledger::Baseline old = ledger::load_baseline(config.baselinePath);  // a malformed old file simply counts as empty
  auto violations = current_violations(config, outcome.warnings);
  KESTRANE_TRY_AS(written, ledger::write_baseline(target->physical.string(), violations, util::now_timestamp()));

  // Absorbed: what the old baseline would have blocked.
  const auto counted = count_against_baseline(config, old.entries, violations);
  std::vector<const Violation*> absorbed;
  std::set<std::string> current;
  for (std::size_t i = 0; i < violations.size(); ++i) {
    current.insert(ledger::line_hash(violations[i]));
    if (counted.blocks[i]) absorbed.push_back(&violations[i]);
  }
  std::size_t resolved = std::count_if(old.entries.begin(), old.entries.end(),
                                       [&](const auto& entry) { return !current.contains(entry.first); });
  out << "kestrane: baseline updated — " << *written << " entries (+" << absorbed.size() << " newly absorbed, −"
      << resolved << " resolved)";
  if (!absorbed.empty()) out << " — absorbed: " << absorbed_summary(absorbed);
  out << "\n";
  if (!absorbed.empty())
    out << "kestrane: ⚠ newly absorbed entries are violations being LEGITIMIZED — review before committing "
           "baseline.json\n";
  return {};
}

}  // namespace

BaselineOutcome run_baseline_command(const Config& config, BaselineAction action) {
  BaselineOutcome outcome;
  std::ostringstream out;
  if (auto done = baseline_action(config, action, outcome, out); !done) outcome.error = done.error();
  outcome.summary = out.str();
  return outcome;
}

}  // namespace kestrane
