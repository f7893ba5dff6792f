/*
 * Ranks the files that changed in the window by churn × non-blank lines × max(1, function tokens)
 * and keeps the top ten. For each file it adds an acceleration (30-day rate over window rate) and
 * an untested flag, set when has_test finds no test path on disk. Growth in non-blank lines is
 * measured for the kept files only, against the last commit before the window, read in one blob
 * batch. A history failure or an empty window churn yields a notice instead.
 */
#include "core/audit/hotspots.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/audit/fixed_regex.hpp"
#include "core/audit/numbers.hpp"
#include "core/audit/tests_of.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {
namespace {

// Only this many files survive the ranking, so growth is read for at most ten blobs.
constexpr std::size_t kMaxHotspots = 10;
constexpr double kRecentDays = 30.0;

struct Hotspot {
  std::string path{};
  std::uint32_t churn = 0;
  std::uint64_t loc = 0;
  double score = 0;
  double accel = 0;
  bool untested = false;
  std::optional<std::int64_t> growth{};
};

// Whitespace-only lines do not count.
std::uint64_t non_blank_lines(std::string_view text) {
  std::uint64_t n = 0;
  for (auto line : util::split_lines(text))
    if (!util::trim(line).empty()) ++n;
  return n;
}

// The error_code overload means an unreadable path counts as absent instead of throwing.
bool exists_on_disk(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

std::string line_of(std::size_t rank, const Hotspot& h) {
  std::string line = std::to_string(rank) + ". " + h.path + "  churn=" + std::to_string(h.churn) +
                     " loc=" + std::to_string(h.loc) + " score=" + rounded(h.score) + " accel=" + fixed2(h.accel);
  std::vector<std::string> tags;
  if (h.untested) tags.push_back("UNTESTED");
  // Zero or negative growth is left out of the text line but kept in the row.
  if (h.growth && *h.growth >= 1) tags.push_back("+" + std::to_string(*h.growth) + " loc");
  for (const auto& tag : tags) line += "  " + tag;
  return line;
}

}  // namespace

LineCounts count_lines_and_functions(std::string_view text) {
  std::string repaired;
  // find_fixed requires valid UTF-8; repaired owns the replacement text, so it must outlive every
  // use of text below.
  if (!util::is_valid_utf8(text)) {
    repaired = util::lossy_utf8(text);
    text = repaired;
  }
  LineCounts counts{.lines = non_blank_lines(text)};
  std::size_t offset = 0;
  while (auto match = find_fixed(FixedPattern::FunctionToken, text, offset)) {
    ++counts.functions;
    // Each match is "function" or "=>" and so is never empty, so offset always advances and the
    // loop ends.
    offset = match->end;
  }
  return counts;
}

SectionOrNotice hotspots_section(const Config& config, const AuditInputs& inputs) {
  if (inputs.historyProblem) return "hotspots skipped (" + *inputs.historyProblem + ")";
  if (inputs.churnWindow.empty()) return std::string("hotspots skipped (no git history)");
  std::vector<Hotspot> hotspots;
  const double window = inputs.window;
  for (const auto& [path, text] : inputs.contents) {
    auto it = inputs.churnWindow.find(path);
    // Files without window churn are skipped, as are files missing from contents (unreadable).
    if (it == inputs.churnWindow.end() || it->second == 0) continue;
    const LineCounts counts = count_lines_and_functions(text);
    Hotspot h{.path = path, .churn = it->second, .loc = counts.lines};
    // For example, churn 4, 100 lines and no function tokens score 4 × 100 × 1 = 400.
    h.score = static_cast<double>(h.churn) * static_cast<double>(h.loc) *
              static_cast<double>(std::max<std::uint64_t>(1, counts.functions));
    auto recent_it = inputs.churn30.find(path);
    const double recent = (recent_it == inputs.churn30.end() ? 0.0 : recent_it->second) / kRecentDays;
    // Window 90, churn 9, 30-day churn 6 gives (6/30) / (9/90) = 0.2 / 0.1 = 2.0; churn is above
    // zero here because zero was skipped.
    h.accel = recent / (h.churn / window);
    h.untested = !has_test(path, [&](const std::string& p) { return exists_on_disk(util::join(config.root, p)); });
    hotspots.push_back(std::move(h));
  }
  // Equal scores keep path order, which makes the report reproducible.
  std::stable_sort(hotspots.begin(), hotspots.end(),
                   [](const Hotspot& a, const Hotspot& b) { return a.score > b.score; });
  if (hotspots.size() > kMaxHotspots) hotspots.resize(kMaxHotspots);

  // Growth is measured against the last commit before the window, the same commit for
  // every file: look it up once and read all the old texts in one batch.
  if (!hotspots.empty()) {
    // Empty when no commit is older than the window or git fails; growth then stays null for every
    // file.
    const std::string before(util::trim(
        run_git(config.root, {"rev-list", "-1", "--before=" + std::to_string(inputs.window) + " days ago", "HEAD"})));
    if (!before.empty()) {
      std::vector<std::string> names;
      for (const auto& h : hotspots) names.push_back(before + ":" + h.path);
      const auto old = read_blobs(config.root, names);
      // old is in the same order as names, so index i matches hotspot i; a missing or empty old
      // text leaves growth null.
      for (std::size_t i = 0; i < hotspots.size(); ++i)
        if (old[i] && !old[i]->empty())
          hotspots[i].growth =
              static_cast<std::int64_t>(hotspots[i].loc) - static_cast<std::int64_t>(non_blank_lines(*old[i]));
    }
  }
  AuditSection section{.title = "Hotspots (churn x size)", .id = "hotspots"};
  for (std::size_t i = 0; i < hotspots.size(); ++i) {
    const Hotspot& h = hotspots[i];
    section.add(line_of(i + 1, h), Row{{"rank", i + 1},
                                       {"path", h.path},
                                       {"churn", h.churn},
                                       {"loc", h.loc},
                                       {"score", h.score},
                                       {"accel", h.accel},
                                       {"untested", h.untested},
                                       {"growth", h.growth ? Row(*h.growth) : Row(nullptr)}});
  }
  return section;
}

}  // namespace kestrane::audit
