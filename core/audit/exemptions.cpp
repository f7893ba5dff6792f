/*
 * Builds the "Exemptions & checker health" section from three sources, in this order: the
 * suppressions file, the config's astDisable rule ids, and the checkers' health file. A
 * suppression is stale when its file cannot be read or no line of that file hashes to its
 * lineHash. Each file is read at most once per run. Nothing is written to disk.
 */
#include "core/audit/exemptions.hpp"

#include <map>
#include <set>

#include "core/checkers/health.hpp"
#include "core/ledger/line_hash.hpp"
#include "core/ledger/suppressions.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"

namespace kestrane::audit {
namespace {

// A checker whose health entry records at least this many consecutive failures is reported as
// switched off.
constexpr std::uint64_t kOffAfterFailures = 2;

// The suppression hashes of every line of a file; nullopt when it cannot be read as text.
std::optional<std::set<std::string>> line_hashes(const Config& config, const std::string& file) {
  // An unreadable file yields nullopt, which the caller counts as stale for every entry pointing
  // at it.
  auto text = util::read_text_file(util::join(config.root, file));
  if (!text) return std::nullopt;
  std::set<std::string> hashes;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text->find('\n', pos);
    // The last piece, after the final newline, is hashed as well, so "a\nb" gives the hashes of
    // "a" and "b", and "a\n" gives those of "a" and "".
    hashes.insert(
        ledger::suppression_hash(std::string_view(*text).substr(pos, nl == std::string::npos ? nl : nl - pos)));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return hashes;
}

// Each entry counts on its own, so two entries for the same vanished line add two.
std::size_t stale_count(const Config& config, const std::vector<ledger::SuppressionEntry>& entries) {
  std::map<std::string, std::optional<std::set<std::string>>> files;
  std::size_t stale = 0;
  for (const auto& entry : entries) {
    auto it = files.find(entry.file);
    // An unreadable file is cached as nullopt too, so it is not read again for later entries.
    if (it == files.end()) it = files.emplace(entry.file, line_hashes(config, entry.file)).first;
    if (!it->second || !it->second->contains(entry.lineHash)) ++stale;
  }
  return stale;
}

// Reads the health file where the checkers keep it without creating the cache
// directory: an audit leaves the project as it found it.
std::vector<std::pair<std::string, std::uint64_t>> checkers_off(const Config& config) {
  std::vector<std::pair<std::string, std::uint64_t>> off;
  auto text =
      util::read_file(util::join(util::join(config.configDir, "cache"), std::string(checkers::kHealthFileName)));
  if (!text) return off;
  auto document = util::parse_json(*text);
  if (!document || !document->is_object()) return off;
  auto all = document->find("checkers");
  if (all == document->end() || !all->is_object()) return off;
  // Only a non-negative integer consecutiveFailures is used; a missing key, a negative number or a
  // non-number skips that checker.
  for (const auto& [name, value] : all->items()) {
    if (!value.is_object()) continue;
    auto failures = value.find("consecutiveFailures");
    if (failures == value.end()) continue;
    std::uint64_t n = 0;
    if (failures->is_number_unsigned()) n = failures->get<std::uint64_t>();
    else if (failures->is_number_integer() && failures->get<std::int64_t>() >= 0)
      n = static_cast<std::uint64_t>(failures->get<std::int64_t>());
    else continue;
    if (n >= kOffAfterFailures) off.emplace_back(name, n);
  }
  return off;
}

}  // namespace

AuditSection exemptions_section(const Config& config) {
  AuditSection section{.title = "Exemptions & checker health", .id = "exemptions"};
  const ledger::Suppressions suppressions = ledger::load_suppressions(config.suppressionsPath);
  // A malformed file reports only its problem; counts and the stale check run only when it parsed.
  if (suppressions.problem) {
    section.add("suppressions.json malformed: " + *suppressions.problem,
                Row{{"kind", "suppressionsMalformed"}, {"problem", *suppressions.problem}});
  } else {
    section.add("active suppressions: " + std::to_string(suppressions.entries.size()),
                Row{{"kind", "activeSuppressions"}, {"count", suppressions.entries.size()}});
    // The stale line appears only when at least one entry is stale.
    if (std::size_t stale = stale_count(config, suppressions.entries); stale > 0)
      section.add("stale suppressions (dry-run): " + std::to_string(stale),
                  Row{{"kind", "staleSuppressions"}, {"count", stale}});
  }
  if (!config.astDisable.empty()) {
    std::string ids;
    // The ids are joined with ", " in config order.
    for (const auto& id : config.astDisable) ids += (ids.empty() ? "" : ", ") + id;
    section.add("astDisable exemptions: " + ids + " — still justified?",
                Row{{"kind", "astDisable"}, {"rules", config.astDisable}});
  }
  for (auto& [name, failures] : checkers_off(config))
    section.add("CHECKER OFF: " + name + " (" + std::to_string(failures) + " consecutive infra failures)",
                Row{{"kind", "checkerOff"}, {"checker", name}, {"consecutiveFailures", failures}});
  return section;
}

}  // namespace kestrane::audit
