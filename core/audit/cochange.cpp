/*
 * Finds pairs of files in different modules that git history keeps changing together.
 * cochange_section turns a history problem into a notice, or hands the commits and roots to
 * cochange_from_history. That function counts the commits touching each path and the commits
 * touching each pair, keeps strong pairs across modules, ranks them and writes at most the top
 * ones into an audit section.
 */
#include "core/audit/cochange.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "core/audit/modules.hpp"
#include "core/audit/numbers.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {
namespace {

constexpr std::size_t kMaxFilesPerCommit = 20;  // larger commits are bulk changes
// A pair is reported only if it shared at least 5 commits, and those make up at least 70% of the
// commits of the less changed file; at most 15 pairs are kept.
constexpr std::uint32_t kMinShared = 5;
constexpr double kMinRatio = 0.7;
constexpr std::size_t kMaxCouplings = 15;

struct Coupling {
  std::uint32_t a = 0, b = 0;  // indices into the path table, a's path before b's
  std::uint32_t shared = 0;
  double ratio = 0;
};

}  // namespace

SectionOrNotice cochange_from_history(const std::vector<HistoryCommit>& history,
                                      const std::vector<std::string>& roots) {
  // File lists are trimmed and blank entries dropped; a commit whose list ends up empty is kept
  // here but skipped below.
  std::vector<std::vector<std::string>> commits;
  for (const auto& commit : history) {
    commits.emplace_back();
    for (const auto& file : commit.files)
      if (auto path = util::trim(file); !path.empty()) commits.back().emplace_back(path);
  }

  // Paths are interned so that a pair is two integers. Each file list is sorted first,
  // so the first integer of a pair always names the path that comes first in byte order.
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<std::string> paths;
  std::vector<std::uint32_t> commit_count;
  std::unordered_map<std::uint64_t, std::uint32_t> pairs;
  std::size_t kept = 0;
  for (auto& files : commits) {
    std::sort(files.begin(), files.end());
    // Duplicates are removed, so a file counts once per commit and never pairs with itself.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    // Commits with no files or with more than 20 count toward neither paths nor pairs; if every
    // commit is skipped, kept stays 0 and a notice is returned.
    if (files.empty() || files.size() > kMaxFilesPerCommit) continue;
    ++kept;
    std::vector<std::uint32_t> members;
    for (const auto& file : files) {
      auto [it, inserted] = ids.try_emplace(file, static_cast<std::uint32_t>(paths.size()));
      if (inserted) {
        paths.push_back(file);
        commit_count.push_back(0);
      }
      ++commit_count[it->second];
      // A path containing a space still counts in commit_count but never becomes part of a pair.
      if (file.find(' ') == std::string::npos) members.push_back(it->second);
    }
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = i + 1; j < members.size(); ++j)
        ++pairs[(static_cast<std::uint64_t>(members[i]) << 32) | members[j]];
  }
  if (kept == 0) return std::string("co-change skipped (no git history)");

  std::vector<Coupling> couplings;
  for (const auto& [key, shared] : pairs) {
    if (shared < kMinShared) continue;
    const auto a = static_cast<std::uint32_t>(key >> 32), b = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
    // The smaller count is at least shared, so it is never zero. Example: a in 10 commits, b in 6,
    // together in 5 gives 5/6 ≈ 0.83, which passes; had b been in 8, 5/8 = 0.625 would fail.
    const double ratio = static_cast<double>(shared) / std::min(commit_count[a], commit_count[b]);
    if (ratio < kMinRatio) continue;
    auto ma = module_of(paths[a], roots), mb = module_of(paths[b], roots);
    // Pairs where either path has no module, or both share one, are dropped: only coupling across
    // modules is reported.
    if (!ma || !mb || *ma == *mb) continue;
    couplings.push_back({a, b, shared, ratio});
  }
  // Remaining ties fall back to the paths, which keeps the report reproducible.
  std::sort(couplings.begin(), couplings.end(), [&](const Coupling& x, const Coupling& y) {
    // Highest ratio first, then the most shared commits.
    if (x.ratio != y.ratio) return x.ratio > y.ratio;
    if (x.shared != y.shared) return x.shared > y.shared;
    if (paths[x.a] != paths[y.a]) return paths[x.a] < paths[y.a];
    return paths[x.b] < paths[y.b];
  });
  if (couplings.size() > kMaxCouplings) couplings.resize(kMaxCouplings);

  AuditSection section{.title = "Co-change coupling", .id = "cochange"};
  for (std::size_t i = 0; i < couplings.size(); ++i) {
    const Coupling& c = couplings[i];
    section.add(std::to_string(i + 1) + ". " + paths[c.a] + " ↔ " + paths[c.b] +
                    "  shared=" + std::to_string(c.shared) + " ratio=" + fixed2(c.ratio),
                Row{{"rank", i + 1}, {"a", paths[c.a]}, {"b", paths[c.b]}, {"shared", c.shared}, {"ratio", c.ratio}});
  }
  return section;
}

SectionOrNotice cochange_section(const Config& config, const AuditInputs& inputs) {
  // A history problem turns the section into a notice that names it, and no history is read.
  if (inputs.historyProblem) return "co-change skipped (" + *inputs.historyProblem + ")";
  return cochange_from_history(inputs.history, config.roots);
}

}  // namespace kestrane::audit
