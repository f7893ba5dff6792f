/*
 * Builds the ratchet section by loading the baseline, counting the current violations against it,
 * and reporting recorded entries, regression, resolved count and a burn-down rate.
 * baseline_history reads every committed version of the baseline file through git log and git
 * show. It puts them oldest first so that burn_down can compare the first and last snapshots. An
 * empty path or a missing or malformed baseline yields a notice instead of a section, and the
 * violation scan runs only after those checks pass.
 */
#include "core/audit/ratchet_progress.hpp"

#include <algorithm>
#include <cmath>

#include "core/audit/git.hpp"
#include "core/audit/numbers.hpp"
#include "core/gate/baseline_command.hpp"
#include "core/ledger/baseline.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace kestrane::audit {
namespace {

constexpr double kDayMs = 86'400'000.0;
constexpr std::size_t kMaxListed = 10;  // files and rules named under a regression

// The baseline path relative to the repository root with leading slashes dropped, the form git log
// and git show take; a path outside the root is kept whole.
std::string relative_to_root(const Config& config) {
  auto relative = util::strip_prefix(config.baselinePath, config.root);
  std::string text = util::path_text(relative ? *relative : std::filesystem::path(config.baselinePath));
  if (relative) text.erase(0, std::min(text.size(), text.find_first_not_of('/')));
  return text;
}

}  // namespace

BurnDown burn_down(const BaselineSnapshot& first, const BaselineSnapshot& last) {
  const double t_first = static_cast<double>(util::parse_lenient_timestamp(first.date).value_or(0));
  const double t_last = static_cast<double>(util::parse_lenient_timestamp(last.date).value_or(0));
  // An unparsable date counts as 0 ms, so the span is only meaningful when both dates parse.
  const double days = (t_last - t_first) / kDayMs;
  const double diff = static_cast<double>(first.entries) - static_cast<double>(last.entries);
  // The rate is entries removed per day: negative when the baseline grew, and 0 when no time
  // passed. Example: 120 entries, then 90 entries 15 days later, gives rate 2 and ETA "~45 days".
  BurnDown result{.rate = days > 0 ? diff / days : 0.0, .eta = "n/a"};
  // An ETA is given only when at least one entry went, some remain and the rate is positive.
  if (diff >= 1 && last.entries > 0 && result.rate > 0)
    result.eta = "~" + rounded(static_cast<double>(last.entries) / result.rate) + " days";
  return result;
}

std::vector<BaselineSnapshot> baseline_history(const Config& config) {
  const std::string relative = relative_to_root(config);
  std::vector<BaselineSnapshot> snapshots;
  // One line per commit that touched the file: the hash, a space, then the strict ISO committer
  // date.
  const std::string log = run_git(config.root, {"log", "--format=%H %cI", "--", relative});
  for (auto line : util::split_lines(log)) {
    const std::size_t space = line.find(' ');
    const std::string_view commit = util::trim(line.substr(0, space));
    if (commit.empty()) continue;
    const std::string_view date = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    auto document = util::parse_json(run_git(config.root, {"show", std::string(commit) + ":" + relative}));
    // A version that is not JSON is skipped, while a JSON version without an "entries" object is
    // kept with 0 entries.
    if (!document) continue;
    std::uint64_t entries = 0;
    if (document->is_object())
      if (auto it = document->find("entries"); it != document->end() && it->is_object()) entries = it->size();
    snapshots.push_back({std::string(date), entries});
  }
  // git log lists newest first, so the list is reversed to make front() the oldest.
  std::reverse(snapshots.begin(), snapshots.end());
  return snapshots;
}

// An empty baseline path and a missing baseline share one notice text.
SectionOrNotice ratchet_section(const Config& config, const std::function<std::vector<Violation>()>& current) {
  if (config.baselinePath.empty()) return std::string("ratchet progress skipped (no valid baseline.json)");
  const ledger::Baseline baseline = ledger::load_baseline(config.baselinePath);
  if (baseline.status == ledger::BaselineStatus::Missing)
    return std::string("ratchet progress skipped (no valid baseline.json)");
  if (baseline.status == ledger::BaselineStatus::Malformed)
    return "ratchet progress skipped (baseline malformed: " + baseline.problem + ")";
  const std::uint64_t recorded = baseline.entries.size();
  const auto history = baseline_history(config);
  const std::vector<Violation> violations = current();
  const auto counted = count_against_baseline(config, baseline.entries, violations);
  // What the baseline holds, counted: an entry of a file from before counts holds one.
  std::uint64_t held = 0;
  for (const auto& [hash, entry] : baseline.entries) held += std::max<std::size_t>(1, entry.count);
  std::uint64_t regression = 0;
  // Only violations above a file and rule's baseline count add to the regression.
  for (const auto& excess : counted.excess) regression += excess.found - excess.expected;
  // Violations that fit within the baseline counts. Resolved is how far they fall short of what
  // the baseline holds, clamped at zero. Example: held 50 and 47 violations with 2 in excess gives
  // within 45 and resolved 5.
  const std::uint64_t within = violations.size() - regression;
  const std::uint64_t resolved = held > within ? held - within : 0;

  AuditSection section{.title = "Ratchet progress + burn-down", .id = "ratchet"};
  Row row{{"baselineEntries", recorded},
          {"baselineViolations", held},
          {"currentViolations", violations.size()},
          {"regression", regression},
          {"resolved", resolved}};
  section.lines.push_back("baseline entries: " + std::to_string(recorded));
  section.lines.push_back("current violations (filtered): " + std::to_string(violations.size()));
  if (regression > 0) {
    section.lines.push_back("regression: +" + std::to_string(regression) + " since baseline snapshot");
    // At most kMaxListed excess pairs are printed, while the row's "over" list holds all of them.
    for (std::size_t i = 0; i < counted.excess.size() && i < kMaxListed; ++i) {
      const auto& excess = counted.excess[i];
      section.lines.push_back("  " + excess.ruleId + " in " + excess.file + ": " + std::to_string(excess.found) +
                              " now, " + std::to_string(excess.expected) + " in the baseline");
    }
  }
  if (resolved > 0)
    section.lines.push_back("net progress: " + std::to_string(resolved) + " resolved since baseline snapshot");
  // A burn-down needs two committed versions; with fewer, the row has no burnDownPerDay or eta.
  if (history.size() >= 2) {
    const BurnDown b = burn_down(history.front(), history.back());
    section.lines.push_back("burn-down: " + fixed2(b.rate) + " entries/day  ETA " + b.eta);
    row["burnDownPerDay"] = b.rate;
    row["eta"] = b.eta;
  }
  Row over = Row::array();
  for (const auto& excess : counted.excess)
    over.push_back(
        {{"file", excess.file}, {"ruleId", excess.ruleId}, {"found", excess.found}, {"expected", excess.expected}});
  row["over"] = std::move(over);
  section.rows.push_back(std::move(row));
  return section;
}

}  // namespace kestrane::audit
