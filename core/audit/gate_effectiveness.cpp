/*
 * Turns the project's stats.jsonl into the "Gate effectiveness" section. It returns a notice when
 * the file is unreadable or no line of it parses as JSON. Otherwise the rows are summarised into
 * commit counts and grouped by rule. There is a count line, followed by up to ten rule lines, only
 * when the grouping succeeds and at least one commit was blocked; in any other case the section is
 * returned empty.
 */
#include "core/audit/gate_effectiveness.hpp"

#include "core/stats/commits.hpp"
#include "core/stats/dashboard.hpp"
#include "core/stats/record.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {
namespace {

// Rule lines are capped at this many, taken in the order group_rows returns them.
constexpr std::size_t kMaxRules = 10;

// True as soon as one trimmed, non-empty line parses: for "\n  \n{}" the third line does.
bool holds_any_json_value(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    auto piece = util::trim(std::string_view(text).substr(pos, nl - pos));
    // A final line without a newline moves pos one past the end, which ends the loop.
    pos = nl + 1;
    if (!piece.empty() && util::parse_json(piece)) return true;
  }
  return false;
}

}  // namespace

SectionOrNotice gate_effectiveness_section(const Config& config) {
  const std::string log = util::join(config.configDir, "stats.jsonl").string();
  auto text = util::read_text_file(log);
  if (!text || !holds_any_json_value(*text)) return std::string("gate effectiveness skipped (no stats.jsonl)");
  // An incident is a blocked commit attempt; the rules count the violations behind them.
  const auto rows = stats::read_rows(log);
  const auto commits = stats::summarise_commits(rows, std::nullopt);
  auto section = stats::group_rows(rows, "rule");
  AuditSection out{.title = "Gate effectiveness", .id = "gateEffectiveness"};
  if (section && commits.blockedCommits != 0) {
    out.add(std::to_string(commits.blockedCommits) + " incident(s) stopped (gate effectiveness)",
            Row{{"kind", "blockedCommits"},
                {"count", commits.blockedCommits},
                {"violations", commits.violations},
                {"cleanAfterBlock", commits.cleanAfterBlock}});
    for (std::size_t i = 0; i < section->groups.size() && i < kMaxRules; ++i)
      out.add("  " + section->groups[i].key + ": " + std::to_string(section->groups[i].count),
              Row{{"kind", "rule"}, {"ruleId", section->groups[i].key}, {"violations", section->groups[i].count}});
  }
  return out;
}

}  // namespace kestrane::audit
