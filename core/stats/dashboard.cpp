/*
 * Builds and renders the incident dashboard. group_rows counts the log's violation rows by one
 * dimension, with first and last time stamps per group and overall. build_dashboard makes the
 * rule, model, project and author sections, adds the commit summary, and makes the headline total
 * the number of blocked commits. Rendering gives either aligned text tables, with each string from
 * the log passed through visible, or JSON whose keys keep their insertion order.
 */
#include "core/stats/dashboard.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/util/text.hpp"
#include "core/util/try.hpp"

namespace kestrane::stats {
namespace {

using OrderedJson = nlohmann::ordered_json;

using Field = std::optional<std::string> Row::*;

// Maps a dimension name to the Row field it groups by; is_dimension and group_rows both go through
// here, so a name added here is accepted by both.
std::optional<Field> field_of(std::string_view by) {
  if (by == "rule") return &Row::ruleId;
  if (by == "model") return &Row::model;
  if (by == "project") return &Row::project;
  if (by == "author") return &Row::author;
  if (by == "severity") return &Row::severity;
  if (by == "engine") return &Row::engine;
  if (by == "category") return &Row::category;
  return std::nullopt;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned.
void widen(std::optional<std::string>& last, std::optional<std::string>& first, const std::string& ts) {
  // Each bound takes the first time stamp seen and then moves only to a later or earlier one in
  // that byte order; time stamps are never parsed.
  if (!last || ts > *last) last = ts;
  if (!first || ts < *first) first = ts;
}

const std::string kNone = "—";

// Names and times come from the log, which anything may have written: a line feed or an
// escape sequence in them would forge rows or drive the terminal. Control characters
// (C0, DEL, C1) are shown as escapes instead.
std::string visible(std::string_view raw) { return util::visible_text(raw); }

std::string pad_right(const std::string& text, std::size_t width) {
  // Widths are counted in code points, so "é" (two bytes) takes one column; text already at or
  // beyond the width is returned whole, never cut.
  std::size_t n = util::count_code_points(text);
  return n >= width ? text : text + std::string(width - n, ' ');
}

std::string pad_left(const std::string& text, std::size_t width) {
  std::size_t n = util::count_code_points(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

// The name column is as wide as the title or the widest escaped key. The count column is at least
// 5, the width of "COUNT", so counts up to 99999 keep it at 5, while 123456 widens it to 6.
std::vector<std::string> table_lines(const Section& section) {
  const std::string title = util::to_upper_ascii(section.by);
  std::size_t name_width = util::count_code_points(title);
  std::uint64_t largest = 0;
  for (const auto& g : section.groups) {
    // Keys are measured in their escaped form, the form that gets printed, so an escaped control
    // character widens the column accordingly.
    name_width = std::max(name_width, util::count_code_points(visible(g.key)));
    largest = std::max(largest, g.count);
  }
  const std::size_t count_width = std::max<std::size_t>(5, std::to_string(largest).size());
  std::vector<std::string> lines;
  lines.push_back(pad_right(title, name_width) + "  " + pad_left("COUNT", count_width) + "  LAST SEEN");
  for (const auto& g : section.groups)
    lines.push_back(pad_right(visible(g.key), name_width) + "  " + pad_left(std::to_string(g.count), count_width) +
                    "  " + (g.lastSeen ? visible(*g.lastSeen) : kNone));
  return lines;
}

// "N incident(s) stopped" counts blocked commits; a single breakdown counts violations.
std::string headline(std::uint64_t total, const std::optional<std::string>& last,
                     std::string_view what = " incident(s) stopped") {
  std::string line = std::to_string(total) + std::string(what);
  // A zero total shows only "0 …" with no last-seen part; a nonzero total with no time stamps
  // shows "(last —)".
  if (total != 0) line += " (last " + (last ? visible(*last) : kNone) + ")";
  return line;
}

// The lines are joined without a final line feed.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

OrderedJson optional_json(const std::optional<std::string>& value) {
  // An absent value becomes JSON null, so the key is always present.
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson section_json(const Section& section) {
  OrderedJson groups = OrderedJson::array();
  for (const auto& g : section.groups) {
    OrderedJson group = OrderedJson::object();
    group["key"] = g.key;
    group["count"] = g.count;
    group["lastSeen"] = optional_json(g.lastSeen);
    group["firstSeen"] = optional_json(g.firstSeen);
    groups.push_back(std::move(group));
  }
  OrderedJson out = OrderedJson::object();
  out["total"] = section.total;
  out["by"] = section.by;
  out["lastSeen"] = optional_json(section.lastSeen);
  out["firstSeen"] = optional_json(section.firstSeen);
  out["groups"] = std::move(groups);
  return out;
}

// "V violation(s) in N blocked commit(s); C clean commit(s) after a block, R retry(ies) before them"
std::vector<std::string> commit_lines(const CommitSummary& c) {
  std::string line = std::to_string(c.violations) + " violation(s) in " + std::to_string(c.blockedCommits) +
                     " blocked commit(s); " + std::to_string(c.cleanAfterBlock) + " clean commit(s) after a block";
  // The average is shown with one decimal: 5 retries ended by 2 clean commits give "2.5 blocked
  // attempt(s) before each". It is left out when there are no clean commits, which avoids dividing
  // by zero.
  if (c.cleanAfterBlock > 0) {
    const double per = static_cast<double>(c.retries) / static_cast<double>(c.cleanAfterBlock);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", per);
    line += ", " + std::string(text) + " blocked attempt(s) before each";
  }
  return {line};
}

// The trend per day and the undone blocks per rule, each after an empty line.
std::vector<std::string> commit_tables(const CommitSummary& c) {
  // Fixed widths: 10 for a YYYY-MM-DD day, then 7 and 10, the widths of the headings BLOCKED and
  // VIOLATIONS.
  std::vector<std::string> lines{"", "TREND (per day)", "DAY         BLOCKED  VIOLATIONS"};
  for (const auto& p : c.trend)
    lines.push_back(pad_right(visible(p.day), 10) + "  " + pad_left(std::to_string(p.blockedCommits), 7) + "  " +
                    pad_left(std::to_string(p.violations), 10));
  // The undone table appears only when some rule has a block that was undone since.
  if (c.undone.empty()) return lines;
  lines.insert(lines.end(), {"", "UNDONE LATER (absorbed by the baseline or suppressed since the block)"});
  for (const auto& u : c.undone)
    lines.push_back(visible(u.ruleId) + ": " + std::to_string(u.absorbed + u.suppressed) + " of " +
                    std::to_string(u.blocked) + " (" + std::to_string(u.absorbed) + " absorbed, " +
                    std::to_string(u.suppressed) + " suppressed)");
  return lines;
}

void add_commits_json(OrderedJson& out, const CommitSummary& c) {
  out["violations"] = c.violations;
  OrderedJson commits = OrderedJson::object();
  commits["blocked"] = c.blockedCommits;
  commits["cleanAfterBlock"] = c.cleanAfterBlock;
  commits["retriesBeforeClean"] = c.retries;
  out["commits"] = std::move(commits);
  OrderedJson trend = OrderedJson::array();
  for (const auto& p : c.trend)
    trend.push_back(OrderedJson{{"day", p.day}, {"blockedCommits", p.blockedCommits}, {"violations", p.violations}});
  out["trend"] = std::move(trend);
  OrderedJson undone = OrderedJson::array();
  for (const auto& u : c.undone)
    undone.push_back(OrderedJson{
        {"ruleId", u.ruleId},
        {"blocked", u.blocked},
        {"absorbedLater", u.absorbed},
        {"suppressedLater", u.suppressed},
        {"falseBlockRate", static_cast<double>(u.absorbed + u.suppressed) / static_cast<double>(u.blocked)}});
  out["undone"] = std::move(undone);
}

std::string dump(const OrderedJson& value) {
  try {
    // Indents by two spaces; error_handler_t::replace turns invalid UTF-8 from the log into U+FFFD
    // instead of throwing, and any other exception yields an empty object.
    return value.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
  } catch (const std::exception&) {
    return "{}";
  }
}

}  // namespace

bool is_dimension(std::string_view name) { return field_of(name).has_value(); }

std::expected<Section, std::string> group_rows(const std::vector<Row>& rows, std::string_view by,
                                               const std::optional<std::string>& since) {
  auto field = field_of(by);
  if (!field) return std::unexpected("unknown dimension: " + std::string(by));
  Section section;
  section.by = std::string(by);
  // index maps each key to its group's position; positions stay valid because groups are only
  // appended until the sort after the loop.
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& row : rows) {
    const bool has_ts = row.ts && !row.ts->empty();
    if (since && (!has_ts || *row.ts < *since)) continue;
    // Rows with a kind are commit markers, not violations, and are not counted.
    if (row.kind) continue;
    const auto& value = row.*(*field);
    // A row that lacks the field is grouped under "unknown", together with any row whose value
    // really is "unknown".
    const std::string& key = value ? *value : std::string("unknown");
    auto [it, inserted] = index.try_emplace(key, section.groups.size());
    if (inserted) section.groups.push_back(Group{.key = key});
    Group& group = section.groups[it->second];
    ++group.count;
    ++section.total;
    if (has_ts) {
      widen(group.lastSeen, group.firstSeen, *row.ts);
      widen(section.lastSeen, section.firstSeen, *row.ts);
    }
  }
  // Largest count first and ties by key in byte order, so the output order is the same from run to
  // run.
  std::sort(section.groups.begin(), section.groups.end(),
            [](const Group& a, const Group& b) { return a.count != b.count ? a.count > b.count : a.key < b.key; });
  return section;
}

std::expected<Dashboard, std::string> assemble_dashboard(std::vector<Section> sections) {
  if (sections.empty()) return std::unexpected(std::string("dashboard requires at least one section"));
  Dashboard dashboard;
  // Total and time span are taken from the first section. Every section counts the same filtered
  // rows, so all their totals agree.
  dashboard.total = sections.front().total;
  dashboard.lastSeen = sections.front().lastSeen;
  dashboard.firstSeen = sections.front().firstSeen;
  dashboard.sections = std::move(sections);
  return dashboard;
}

std::expected<Dashboard, std::string> build_dashboard(const std::vector<Row>& rows,
                                                      const std::optional<std::string>& since,
                                                      const LedgerLookup& ledger) {
  std::vector<Section> sections;
  for (std::string_view by : {"rule", "model", "project", "author"}) {
    // group_rows fails only for an unknown dimension, and field_of knows all four of these names.
    KESTRANE_TRY_AS(section, group_rows(rows, by, since));
    sections.push_back(std::move(*section));
  }
  KESTRANE_TRY_AS(dashboard, assemble_dashboard(std::move(sections)));
  dashboard->commits = summarise_commits(rows, since, ledger);
  // The headline total becomes the number of blocked commits, replacing the violation count;
  // lastSeen and firstSeen still come from the rule section.
  dashboard->total = dashboard->commits->blockedCommits;
  return std::move(*dashboard);
}

std::string render_section(const Section& section, bool json) {
  if (json) return dump(section_json(section));
  std::vector<std::string> lines{headline(section.total, section.lastSeen, " violation(s) blocked")};
  if (section.total != 0) {
    auto table = table_lines(section);
    lines.insert(lines.end(), table.begin(), table.end());
  }
  return join_lines(lines);
}

std::string render_dashboard(const Dashboard& dashboard, bool json) {
  if (json) {
    OrderedJson sections = OrderedJson::array();
    for (const auto& s : dashboard.sections) sections.push_back(section_json(s));
    OrderedJson out = OrderedJson::object();
    out["total"] = dashboard.total;
    out["lastSeen"] = optional_json(dashboard.lastSeen);
    out["firstSeen"] = optional_json(dashboard.firstSeen);
    // The commit fields are written after the time span and before the sections, so in the JSON
    // they come before "sections".
    if (dashboard.commits) add_commits_json(out, *dashboard.commits);
    out["sections"] = std::move(sections);
    return dump(out);
  }
  std::vector<std::string> lines{headline(dashboard.total, dashboard.lastSeen)};
  // With no blocked commits, only the headline line is printed: no commit summary, no tables.
  if (dashboard.commits && dashboard.total != 0) {
    auto summary = commit_lines(*dashboard.commits);
    lines.insert(lines.end(), summary.begin(), summary.end());
  }
  if (dashboard.total != 0) {
    for (const auto& section : dashboard.sections) {
      lines.push_back("");
      lines.push_back("BY " + util::to_upper_ascii(section.by));
      auto table = table_lines(section);
      lines.insert(lines.end(), table.begin(), table.end());
    }
    if (dashboard.commits) {
      auto tables = commit_tables(*dashboard.commits);
      lines.insert(lines.end(), tables.begin(), tables.end());
    }
  }
  return join_lines(lines);
}

}  // namespace kestrane::stats
