#include "core/gate/run.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <tuple>

#include "core/checkers/runner.hpp"
#include "core/gate/content.hpp"
#include "core/gate/filters.hpp"
#include "core/gate/links.hpp"
#include "core/gate/regex_rules.hpp"
#include "core/gate/report.hpp"
#include "core/git/changes.hpp"
#include "core/ledger/baseline.hpp"
#include "core/ledger/line_hash.hpp"
#include "core/ledger/ratchet.hpp"
#include "core/ledger/suppressions.hpp"
#include "core/rules/modules.hpp"
#include "core/structural/ast_grep.hpp"
#include "core/util/paths.hpp"
#include "core/util/text_source.hpp"
#include "core/util/wide_text.hpp"

namespace kestrane {
namespace {

// Whether any of the files begins with a UTF-16 or UTF-32 byte-order mark.
bool any_wide(const std::string& root, const std::vector<std::string>& files) {
  for (const auto& file : files) {
    const int fd = ::open(util::join(std::filesystem::path(root), file).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    char head[4];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got > 0 && util::wide_bom(std::string_view(head, static_cast<std::size_t>(got)))) return true;
  }
  return false;
}

// Renames the baseline lookup follows: those of the commit being made, and, when the
// baseline is committed, every rename since its last commit (chains resolve to the path
// the baseline knows). The history is read only when a violation still needs it.
class RenameTrail {
 public:
  RenameTrail(const Config& config, const std::optional<std::string>& committed_baseline,
              const std::map<std::string, std::string>& staged)
      : root_(config.root), committed_baseline_(committed_baseline), staged_(staged) {}

  const std::map<std::string, std::string>& staged() const { return staged_; }

  const std::map<std::string, std::string>& since_baseline() {
    if (!since_) {
      since_.emplace();
      if (committed_baseline_) {
        if (auto commit = git::last_commit_touching(root_, *committed_baseline_))
          since_ = git::renames_since(root_, *commit, staged());
      }
    }
    return *since_;
  }

 private:
  std::string root_;
  std::optional<std::string> committed_baseline_;
  const std::map<std::string, std::string>& staged_;
  std::optional<std::map<std::string, std::string>> since_;
};

// A structural finding and a regex finding of the same fault on one line are reported
// once, as the structural one. A thrown error's message is the stubs module's to judge
// while it is on (it knows an abstract class's method from a stub); the marker regex
// then leaves throw lines alone.
void drop_regex_twins(std::vector<Violation>& violations, const Config& config) {
  if (config.moduleAstSeverity.contains("stub-not-implemented"))
    std::erase_if(violations, [](const Violation& v) {
      return v.engine == "regex" && v.ruleId == "no-stubs-placeholder" &&
             std::string_view(v.lineText)
                 .substr(std::min(v.lineText.find_first_not_of(" \t"), v.lineText.size()))
                 .starts_with("throw");
    });
  std::map<std::tuple<std::string, std::uint32_t, std::string_view>, Violation*> structural;
  for (auto& v : violations) {
    auto twin = rules::regex_twin_of(v.ruleId);
    if (v.engine == "ast" && !twin.empty()) structural.emplace(std::tuple{v.file, v.line, twin}, &v);
  }
  if (structural.empty()) return;
  std::erase_if(violations, [&](const Violation& v) {
    if (v.engine != "regex") return false;
    auto it = structural.find(std::tuple{v.file, v.line, std::string_view(v.ruleId)});
    if (it == structural.end()) return false;
    it->second->replacedRuleId = v.ruleId;
    it->second->replacedSnippet = v.snippet;
    return true;
  });
}

// The regex finding a structural one replaced, as the ledger knows it.
Violation replaced_twin(const Violation& v) {
  Violation twin = v;
  twin.engine = "regex";
  twin.ruleId = v.replacedRuleId;
  twin.snippet = v.replacedSnippet;
  return twin;
}

bool suppressed(const Violation& v, const std::vector<ledger::SuppressionEntry>& entries) {
  if (ledger::is_suppressed(v, entries)) return true;
  return !v.replacedRuleId.empty() && ledger::is_suppressed(replaced_twin(v), entries);
}

// What the ratchet counts: a structural finding that replaced a regex one counts as that
// regex finding where the baseline knows the regex rule in the file and not its own (a
// baseline written before the module was on).
std::vector<Violation> as_the_baseline_knows(const std::vector<Violation>& violations,
                                             const ledger::BaselineEntries& entries) {
  std::set<std::pair<std::string_view, std::string_view>> known;
  for (const auto& [hash, entry] : entries) known.emplace(entry.file, entry.ruleId);
  std::vector<Violation> out;
  out.reserve(violations.size());
  for (const auto& v : violations) {
    if (!v.replacedRuleId.empty() && !known.contains({v.file, v.ruleId}) && known.contains({v.file, v.replacedRuleId}))
      out.push_back(replaced_twin(v));
    else out.push_back(v);
  }
  return out;
}

}  // namespace

Collection collect_violations(const Config& config, const CandidateRequest& request, Tier effective_tier,
                              git::CommitReads* reads) {
  Collection collection;
  collection.notes = config.warnings;
  std::vector<std::string> candidates;
  std::optional<IndexContent> index;
  std::optional<util::DirectoryFiles> worktree;
  std::optional<ReplacedTexts> replaced;
  FilteredCandidates filtered;
  util::TextSource* content = nullptr;
  if (checks_a_commit(request.mode)) {
    // One listing gives the candidates and the renames the baseline lookup follows; what
    // is checked is what is being committed: the index (or the branch's last commit),
    // not the working tree.
    const bool staged = request.mode == CandidateMode::Staged;
    git::Listing own;
    if (!reads)
      own = staged ? git::list_staged_changes(config.root)
                   : git::list_changes_between(config.root, request.range.base, request.range.head);
    const git::Listing& listing = reads ? reads->listing() : own;
    if (!listing) {
      collection.failure = listing.error();
      return collection;
    }
    const std::vector<git::Change>& changes = *listing;
    candidates = staged ? staged_candidates(changes, config) : range_candidates(changes, config);
    collection.stagedRenames = git::renames_of(changes);
    // A link is checked as what it names (no git runs without one).
    LinkedCandidates links = follow_links(changes, config, staged ? std::string() : request.range.head);
    std::erase_if(candidates, [&](const std::string& path) { return std::ranges::count(links.dropped, path) > 0; });
    candidates.insert(candidates.end(), links.added.begin(), links.added.end());
    collection.notes.insert(collection.notes.end(), links.notes.begin(), links.notes.end());
    // A range's listing names each changed path's blob: the working tree's copy is read
    // when it is that blob (a CI checkout is the commit). A staged run's reader already
    // takes a staged file from disk when it is the index's blob.
    std::map<std::string, std::string> oids;
    if (!staged)
      for (const auto& change : changes)
        if (!change.blob.empty()) oids.emplace(change.path, change.blob);
    content = &index.emplace(config.root, candidates, staged ? std::string() : request.range.head,
                             reads ? &reads->blobs() : nullptr, oids, links.objects);
    if (reads) reads->blobs().close();  // larger blobs stream through processes of their own
    // A file stored through a filter (LFS) is checked as the filter gives it back.
    filtered = apply_filters(candidates, config, staged ? std::string() : request.range.head, links.objects);
    if (!filtered.texts.empty()) content = &replaced.emplace(*content, filtered.texts);
  } else {
    candidates = list_candidates(request, config);
    content = &worktree.emplace(config.root);
  }
  // What the compiler reads: a UTF-16 or UTF-32 text with its mark is matched decoded.
  util::DecodedText decoded(*content);
  content = &decoded;
  // ast-grep reads a file of the working tree itself; one in a wide encoding is handed
  // over as a decoded copy instead.
  util::TextSource* structural_content = index ? content : nullptr;
  if (!index && request.mode == CandidateMode::File && any_wide(config.root, candidates)) structural_content = content;

  // The three engines read the same candidates and wait mostly for other programs
  // (ast-grep, the checkers' tools), so they run side by side; their findings and notes
  // are put together in the same order as ever: regex, structural, checkers.
  // A full scan hands ast-grep the roots; gate runs hand it the candidates.
  std::optional<std::vector<std::string>> files;
  if (request.mode != CandidateMode::All) files = candidates;
  // Without rule directories there is nothing to wait for: no thread is started.
  auto structural = std::async(config.astRuleDirs.empty() ? std::launch::deferred : std::launch::async,
                               [&] { return structural::runAstGrep(config, files, false, structural_content); });
  std::vector<std::string> checker_notes;
  // The checkers' tools see the files they always saw: not the *.test.ts(x) files.
  std::vector<std::string> checked_by_tools;
  for (const auto& path : candidates)
    if (!left_to_tests(path)) checked_by_tools.push_back(path);
  std::future<std::vector<Violation>> checked;
  if (effective_tier == Tier::Commit)
    checked = std::async(std::launch::async,
                         [&] { return checkers::runCheckers(config, request.mode, checked_by_tools, checker_notes); });

  collection.violations = run_regex_rules(config.rules, candidates, request.mode, *content, collection.notes);
  structural::merge_structural(structural.get(), config, collection.violations, collection.notes);
  drop_regex_twins(collection.violations, config);
  if (checked.valid()) {
    auto found = checked.get();
    collection.violations.insert(collection.violations.end(), std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
    collection.notes.insert(collection.notes.end(), std::make_move_iterator(checker_notes.begin()),
                            std::make_move_iterator(checker_notes.end()));
  }
  // What could not be read as checked out blocks the commit, saying why.
  collection.violations.insert(collection.violations.end(), filtered.refused.begin(), filtered.refused.end());
  return collection;
}

std::vector<Violation> filter_blocking(std::vector<Violation> violations, const std::set<std::string>& severities,
                                       const ledger::Suppressions& suppressions, std::vector<std::string>& warnings) {
  std::erase_if(violations, [&](const Violation& v) { return !severities.contains(v.severity); });
  if (suppressions.problem) warnings.push_back(ledger::suppressions_warning(*suppressions.problem));
  std::erase_if(violations, [&](const Violation& v) { return suppressed(v, suppressions.entries); });
  return violations;
}

GateResult run_gate(const CandidateRequest& request, const Config& config, Tier tier, GateInputs inputs) {
  const bool staged = checks_a_commit(request.mode);
  if (tier == Tier::Unspecified) tier = staged ? Tier::Commit : Tier::Fast;
  GateResult result;
  result.warnings = std::move(inputs.warnings);

  Collection collection = collect_violations(config, request, tier, inputs.git.get());
  if (collection.failure) {
    result.failure = std::move(collection.failure);
    return result;
  }
  result.warnings.insert(result.warnings.end(), std::make_move_iterator(collection.notes.begin()),
                         std::make_move_iterator(collection.notes.end()));

  const std::set<std::string>& severities = staged ? config.stagedSeverities : config.fileSeverities;
  std::vector<Violation> quiet;
  for (auto& v : collection.violations)
    if (!severities.contains(v.severity)) quiet.push_back(v);
  std::erase_if(quiet, [&](const Violation& v) { return suppressed(v, inputs.suppressions.entries); });
  std::vector<Violation> filtered =
      filter_blocking(std::move(collection.violations), severities, inputs.suppressions, result.warnings);

  if (tier == Tier::Commit) {
    const ledger::Baseline baseline =
        inputs.baseline ? std::move(*inputs.baseline) : ledger::load_baseline(config.baselinePath);
    if (baseline.status == ledger::BaselineStatus::Malformed)
      result.warnings.push_back("baseline.json malformed (" + baseline.problem +
                                ") — treating as EMPTY (everything is new)");
    else if (baseline.status == ledger::BaselineStatus::Missing && !filtered.empty())
      result.warnings.push_back(
          "no baseline — run: kestrane baseline --config <config> to absorb pre-existing violations");

    for (auto& v : quiet)
      if (!baseline.entries.contains(ledger::line_hash(v)) &&
          (v.replacedRuleId.empty() || !baseline.entries.contains(ledger::line_hash(replaced_twin(v)))))
        result.advisory.push_back(std::move(v));
    RenameTrail renames(config, staged ? inputs.committedBaseline : std::nullopt, collection.stagedRenames);
    auto earlier_paths = [&](const std::string& file) {
      std::vector<std::string> paths;
      if (!staged) return paths;
      if (auto renamed = renames.staged().find(file); renamed != renames.staged().end())
        paths.push_back(renamed->second);
      if (auto renamed = renames.since_baseline().find(file); renamed != renames.since_baseline().end())
        paths.push_back(renamed->second);
      return paths;
    };
    ledger::RatchetOutcome counted =
        ledger::apply_ratchet(baseline.entries, as_the_baseline_knows(filtered, baseline.entries), earlier_paths);
    result.baselined = counted.baselined;
    for (std::size_t i = 0; i < filtered.size(); ++i)
      if (counted.blocks[i]) result.blocking.push_back(std::move(filtered[i]));
    for (auto& excess : counted.excess)
      if (excess.expected > 0) result.excess.push_back(std::move(excess));
  } else {
    result.blocking = std::move(filtered);
    result.advisory = std::move(quiet);
  }
  return result;
}

std::string render_gate_text(const GateResult& result, CandidateMode mode, bool colour) {
  std::ostringstream text;
  for (const auto& warning : result.warnings) write_warning(text, warning);
  text << render_gate_changes(result.gateChanges);
  if (!result.blocking.empty()) text << render_report(result.blocking, mode, result.baselined, colour, result.excess);
  else if (result.baselined > 0)
    text << "KESTRANE: clean (" << result.baselined << " pre-existing baselined violation(s) ignored)\n";
  if (!result.advisory.empty()) text << render_advisories(result.advisory, colour);
  return text.str();
}

}  // namespace kestrane
