/*
 * Finds, for each module, the author with the most commits in the window and that author's share
 * of the module's commits. Module names come from the candidates' modules plus a "<root>/(root)"
 * name per configured root. One pass over the history credits each commit once to every module it
 * touches. The entries are then sorted by share, highest first.
 */
#include "core/audit/knowledge.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/audit/modules.hpp"
#include "core/audit/numbers.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {
namespace {

// A module is flagged when its top author has at least 80% of its commits and the module has at
// least 5 commits in the window.
constexpr double kConcentratedShare = 0.8;
constexpr std::uint64_t kConcentratedCommits = 5;

struct Entry {
  std::string module{};
  std::string author{};
  double share = 0;
  std::uint64_t authorCommits = 0;
  bool concentrated = false;
};

}  // namespace

AuditSection knowledge_section(const Config& config, const AuditInputs& inputs) {
  std::set<std::string> modules;
  for (const auto& path : inputs.candidates)
    if (auto module = module_of(path, config.roots)) modules.insert(*module);
  for (const auto& root : config.roots) modules.insert(root + "/(root)");

  // A module's commits are those that change a path equal to it or below it, which is
  // what `git log -- <module>` selects; one pass over the window's history answers for
  // every module at once.
  std::map<std::string, std::map<std::string, std::uint64_t>> authors;  // module -> author -> commits
  for (const auto& commit : inputs.history) {
    // Commits with a blank author are left out of every count.
    if (util::trim(commit.author).empty()) continue;
    std::set<std::string> hit;
    for (const auto& path : commit.touched) {
      // For "src/a/b.ts" the prefixes are "src", "src/a" and "src/a/b.ts"; every one that names a
      // module is hit.
      for (std::size_t slash = path.find('/');; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (modules.contains(prefix)) hit.insert(std::move(prefix));
        if (slash == std::string::npos) break;
      }
    }
    // hit is a set, so a commit touching many files in one module counts once for it.
    for (const auto& module : hit) ++authors[module][commit.author];
  }

  std::vector<Entry> entries;
  for (const auto& module : modules) {
    auto it = authors.find(module);
    if (it == authors.end()) continue;
    std::uint64_t total = 0;
    for (const auto& [name, count] : it->second) total += count;
    // Ties go to the author first in byte order, so the report is reproducible.
    auto top = std::max_element(it->second.begin(), it->second.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
    Entry e{.module = module, .author = top->first, .authorCommits = top->second};
    // A module reaches here only with at least one counted commit, so total is above zero.
    e.share = static_cast<double>(top->second) / static_cast<double>(total);
    e.concentrated = e.share >= kConcentratedShare && total >= kConcentratedCommits;
    entries.push_back(std::move(e));
  }
  // Equal shares keep module-name order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.share > b.share; });

  AuditSection section{.title = "Knowledge concentration", .id = "knowledge"};
  for (const auto& e : entries)
    section.add(e.module + ": " + e.author + " " + rounded(e.share * 100.0) + "% (" + std::to_string(e.authorCommits) +
                    " commits)" + (e.concentrated ? "  ⚠ concentrated" : ""),
                Row{{"module", e.module},
                    {"author", e.author},
                    {"share", e.share},
                    {"authorCommits", e.authorCommits},
                    {"concentrated", e.concentrated}});
  return section;
}

}  // namespace kestrane::audit
