/*
 * Runs the gate for a set of candidate files. collect_violations gathers regex and ast-grep
 * findings, plus the checkers' findings on the commit tier. filter_blocking drops severities the
 * configuration does not block and suppressed entries. On the commit tier, run_gate also drops
 * violations whose line hash is in the baseline, following staged renames to the old path. It then
 * writes the report and sets status 1 when anything still blocks.
 */
#include "core/gate.hpp"


#include "core/checkers/ast_grep.hpp"
#include "core/checkers/runner.hpp"
#include "core/content.hpp"
#include "core/hash.hpp"
#include "core/ratchet.hpp"
#include "core/regex_engine.hpp"
#include "core/report.hpp"
#include "core/suppressions.hpp"
#include "core/util/process.hpp"
#include "core/util/text.hpp"

namespace kestrane {
namespace {

// New path -> old path of the staged renames.
std::map<std::string, std::string> staged_renames(const Config& config) {
  // If git fails, the map is empty and renamed files are matched under their new path only.
  util::ProcessOptions options;
  options.cwd = config.root;
  auto git = util::run_process({"git", "diff", "--cached", "-M", "--name-status", "--diff-filter=R"}, options);
  std::map<std::string, std::string> renames;
  if (!git.ok()) return renames;
  std::string text = util::lossy_utf8(git.out);
  for (std::string_view line : util::split_lines(text)) {
    // R<digits>\t<old>\t<new>, nothing else; the first other line ends the list.
    if (!line.starts_with('R')) break;
    std::size_t i = 1;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    // The similarity digits must be followed by a tab.
    if (i >= line.size() || line[i] != '\t') break;
    std::string_view rest = line.substr(i + 1);
    std::size_t tab = rest.find('\t');
    if (tab == std::string_view::npos || tab == 0) break;
    std::string_view old_path = rest.substr(0, tab), new_path = rest.substr(tab + 1);
    // For example, "R100\told.ts\tnew.ts" maps new.ts to old.ts; a third tab ends the list.
    if (new_path.empty() || new_path.find('\t') != std::string_view::npos) break;
    // For a repeated new path, the first pair is kept.
    renames.emplace(std::string(new_path), std::string(old_path));
  }
  return renames;
}

}  // namespace

Collection collect_violations(const Config& config, const CandidateRequest& request, Tier effective_tier) {
  Collection collection;
  std::vector<std::string> candidates = list_candidates(request, config);
  if (request.mode == CandidateMode::Staged) {
    // What is checked is what is being committed: the index, not the working tree.
    IndexContent content(config.root, candidates);
    // Staged runs read file content from the index; every other mode reads the working tree.
    collection.violations = regex::run_regex_rules(config.rules, candidates, request.mode, content);
  } else {
    WorktreeContent content(config.root);
    collection.violations = regex::run_regex_rules(config.rules, candidates, request.mode, content);
  }

  // A full scan hands ast-grep the roots; gate runs hand it the candidates.
  std::optional<std::vector<std::string>> files;
  // In All mode the optional stays empty, which is how ast-grep gets the roots.
  if (request.mode != CandidateMode::All) files = candidates;
  checkers::merge_structural(checkers::runAstGrep(config, files, false), config, collection.violations,
                             collection.notes);

  // The checkers run only on the commit tier.
  if (effective_tier == Tier::Commit) {
    auto found = checkers::runCheckers(config, request.mode, candidates, collection.notes);
    collection.violations.insert(collection.violations.end(), std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
  }
  return collection;
}

std::vector<Violation> filter_blocking(std::vector<Violation> violations, const std::set<std::string>& severities,
                                       const Config& config, std::ostream& warnings) {
  // Severities are filtered before suppressions are loaded; a problem with the suppressions file
  // only produces a warning.
  std::erase_if(violations, [&](const Violation& v) { return !severities.contains(v.severity); });
  Suppressions suppressions = load_suppressions(config.suppressionsPath);
  if (suppressions.problem) write_warning(warnings, suppressions_warning(*suppressions.problem));
  std::erase_if(violations, [&](const Violation& v) { return is_suppressed(v, suppressions.entries); });
  return violations;
}

GateResult run_gate(const CandidateRequest& request, const Config& config, Tier tier, std::ostream& report) {
  const bool staged = request.mode == CandidateMode::Staged;
  // An unspecified tier becomes Commit for staged runs and Fast otherwise.
  if (tier == Tier::Unspecified) tier = staged ? Tier::Commit : Tier::Fast;

  Collection collection = collect_violations(config, request, tier);
  for (const auto& note : collection.notes) write_warning(report, note);

  // Staged runs block on stagedSeverities; every other mode blocks on fileSeverities.
  std::vector<Violation> filtered = filter_blocking(
      std::move(collection.violations), staged ? config.stagedSeverities : config.fileSeverities, config, report);

  GateResult result;
  std::size_t baselined = 0;
  if (tier == Tier::Commit) {
    Baseline baseline = load_baseline(config.baselinePath);
    if (baseline.status == BaselineStatus::Malformed)
      write_warning(report, "baseline.json malformed (" + baseline.problem + ") — treating as EMPTY (everything is new)");
    else if (baseline.status == BaselineStatus::Missing && !filtered.empty())
      write_warning(report, "no baseline — run: kestrane baseline --config <config> to absorb pre-existing violations");
    std::map<std::string, std::string> renames;
    // git is queried only for staged runs with a non-empty baseline.
    if (staged && !baseline.entries.empty()) renames = staged_renames(config);
    for (auto& v : filtered) {
      bool known = baseline.entries.contains(line_hash(v));
      if (!known) {
        auto renamed = renames.find(v.file);
        // A renamed file's violation also matches the baseline when its hash under the old path is
        // there.
        known = renamed != renames.end() && baseline.entries.contains(line_hash(v, renamed->second));
      }
      if (known) ++baselined;
      else result.blocking.push_back(std::move(v));
    }
  } else {
    // The fast tier never consults the baseline, so every filtered violation blocks.
    result.blocking = std::move(filtered);
  }

  if (!result.blocking.empty()) {
    report << render_report(result.blocking, request.mode, baselined);
    // The clean message is printed only when something was baselined; otherwise a clean run writes
    // nothing.
    result.status = 1;
  } else if (baselined > 0) {
    report << "KESTRANE: clean (" << baselined << " pre-existing baselined violation(s) ignored)\n";
  }
  report.flush();
  return result;
}

}  // namespace kestrane
