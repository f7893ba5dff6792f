#include "core/gate/gate_changes.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

namespace kestrane {
namespace {

// What a new copy of suppressions.json adds to the old one: nullopt when nothing.
std::optional<std::string> suppressions_added(const std::string& head, const std::optional<std::string>& base) {
  const ledger::Suppressions after = ledger::parse_suppressions(head);
  const ledger::Suppressions before = base ? ledger::parse_suppressions(*base) : ledger::Suppressions{};
  // A file that does not read excuses nothing, but it replaces a list that did.
  if (after.problem && !before.problem) return "replaced by a file that does not read";
  std::set<std::tuple<std::string, std::string, std::string>> known;
  for (const auto& e : before.entries) known.emplace(e.id, e.file, e.lineHash);
  std::size_t added = 0;
  for (const auto& e : after.entries)
    if (!known.contains({e.id, e.file, e.lineHash})) ++added;
  if (added == 0) return std::nullopt;
  return "adds " + std::to_string(added) + " suppression(s)";
}

// The same for baseline.json.
std::optional<std::string> baseline_added(const std::string& head, const std::optional<std::string>& base) {
  const ledger::Baseline after = ledger::parse_baseline(head);
  const ledger::Baseline before = base ? ledger::parse_baseline(*base) : ledger::Baseline{};
  if (after.status == ledger::BaselineStatus::Malformed && before.status != ledger::BaselineStatus::Malformed)
    return "replaced by a file that does not read";
  // An entry's count of 0 (a file older than counts) stands for "as many as there are":
  // more than any number.
  std::size_t added = 0;
  for (const auto& [hash, entry] : after.entries) {
    auto known = before.entries.find(hash);
    if (known == before.entries.end()) added += std::max<std::size_t>(entry.count, 1);
    else if (known->second.count != 0 && (entry.count == 0 || entry.count > known->second.count))
      added += entry.count == 0 ? 1 : entry.count - known->second.count;
  }
  if (added == 0) return std::nullopt;
  return "adds " + std::to_string(added) + " baseline entry(ies)";
}

bool under(std::string_view path, const std::string& dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

}  // namespace

std::vector<GateFileChange> gate_file_changes(const GateFiles& base, const GateFiles& head,
                                              const std::vector<git::Change>* changes,
                                              const std::vector<std::string>& rule_dirs) {
  std::vector<GateFileChange> found;
  // The configuration: any change.
  if (base.config.head != head.config.head && !head.config.relative.empty())
    found.push_back({head.config.relative, !base.config.head ? "added" : !head.config.head ? "deleted" : "changed"});
  // No exceptions left, or no baseline, is stricter: only what a new copy adds counts.
  if (base.suppressions.head != head.suppressions.head && head.suppressions.head && !head.suppressions.relative.empty())
    if (auto added = suppressions_added(*head.suppressions.head, base.suppressions.head))
      found.push_back({head.suppressions.relative, std::move(*added)});
  if (base.baseline.head != head.baseline.head && head.baseline.head && !head.baseline.relative.empty())
    if (auto added = baseline_added(*head.baseline.head, base.baseline.head))
      found.push_back({head.baseline.relative, std::move(*added)});
  if (changes != nullptr) {
    for (const auto& change : *changes) {
      for (const auto& dir : rule_dirs) {
        if (!under(change.path, dir) && !under(change.oldPath, dir)) continue;
        found.push_back({change.path, change.status == 'A' ? "added" : change.status == 'D' ? "deleted" : "changed"});
        break;
      }
    }
  }
  return found;
}

std::string render_gate_changes(const std::vector<GateFileChange>& changes) {
  if (changes.empty()) return {};
  std::string text = "KESTRANE: this branch changes the gate's own files — a person must review them:\n";
  for (const auto& change : changes) text += "  " + change.path + " — " + change.what + "\n";
  text +=
      "The branch was checked with the merge base's copies. Once a person has reviewed the change, CI may run with "
      "--accept-gate-changes.\n\n";
  return text;
}

std::vector<std::string> repository_rule_dirs(const Config& config) {
  std::vector<std::string> dirs;
  std::vector<std::string> named = config.astRuleDirs;
  named.push_back(config.projectAstRules);
  for (std::string dir : named) {
    while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
    std::string relative = dir.empty() ? std::string() : repository_relative(config.root, dir);
    if (!relative.empty() && std::find(dirs.begin(), dirs.end(), relative) == dirs.end())
      dirs.push_back(std::move(relative));
  }
  return dirs;
}

std::vector<std::string> guarded_rule_dirs(const std::string& config_path) {
  std::vector<std::string> dirs;
  auto add = [&](const std::expected<Config, std::string>& config) {
    if (!config) return;
    for (auto& dir : repository_rule_dirs(*config))
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  };
  auto worktree = load_config(config_path);
  add(worktree);
  if (!worktree) return dirs;
  // The copies the index and HEAD hold name directories too: an agent's unstaged edit of
  // the configuration must not take a directory out of the guard.
  const GateFiles files = read_gate_files(*worktree);
  for (const auto& text : {files.config.staged, files.config.head})
    if (text && text != files.config.worktree) add(load_config(config_path, *text));
  return dirs;
}

std::expected<RangeFiles, std::string> range_files(Config config, const git::BranchRange& range,
                                                   git::BlobReader* session, const std::vector<git::Change>* listing,
                                                   bool accept) {
  GateFiles head = read_gate_files(config, range.head, session, Heads::Now);
  GateFiles base = read_gate_files(config, range.base, session, Heads::Now);
  RangeFiles files;
  files.changes = gate_file_changes(base, head, listing, repository_rule_dirs(config));
  const GateFiles& used = accept ? head : base;
  // Without a copy of its own in the merge base, a branch that brings the gate checks
  // with its own configuration: the change is listed for review all the same.
  auto chosen = committed_config(std::move(config), used.config.head ? used.config : head.config);
  if (!chosen) return std::unexpected(chosen.error());
  files.config = std::move(*chosen);
  // The chosen configuration may name other suppressions and baseline files.
  const bool same =
      used.suppressions.path == files.config.suppressionsPath && used.baseline.path == files.config.baselinePath;
  files.inputs = committed_inputs(
      same ? used : read_gate_files(files.config, accept ? range.head : range.base, session, Heads::Now));
  if (accept && !files.changes.empty()) {
    std::string list;
    for (const auto& change : files.changes)
      list += (list.empty() ? "" : ", ") + change.path + " (" + change.what + ")";
    files.inputs.warnings.push_back("changes to the gate's own files accepted with --accept-gate-changes: " + list);
    files.changes.clear();
  }
  return files;
}

}  // namespace kestrane
