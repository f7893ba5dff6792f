/*
 * Decides which violations a baseline lets through. apply_ratchet hashes each violation once and
 * groups them by file and rule. count_group works out how much each group may hold and which
 * members match an entry with units left. A group over its allowance blocks only its unmatched
 * members. For such a group, earlier paths from the caller are added and the count redone, so
 * entries kept under a former name still apply.
 */
#include "core/ledger/ratchet.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/ledger/line_hash.hpp"

namespace kestrane::ledger {
namespace {

using Key = std::pair<std::string, std::string>;  // file, rule
using Index = std::map<Key, std::vector<const BaselineEntries::value_type*>>;

// Marks an entry without a count; its units are never used up.
constexpr std::size_t kUncounted = std::numeric_limits<std::size_t>::max();

Index by_file_and_rule(const BaselineEntries& entries) {
  Index index;
  // Holds pointers into `entries`, which must outlive the index.
  for (const auto& entry : entries) index[{entry.second.file, entry.second.ruleId}].push_back(&entry);
  return index;
}

struct GroupCount {
  std::size_t allowed = 0;
  std::vector<bool> matched;  // parallel to the group's violations
};

// Each violation takes one unit of the entry its hash names under the first of `paths`
// that has one left; what the entries of those paths allow is their counts, an uncounted
// entry allowing as many as it took (at least one).
GroupCount count_group(const Index& index, const std::vector<std::string>& paths, const std::string& rule,
                       const std::vector<const Violation*>& members, const std::vector<const std::string*>& hashes) {
  std::unordered_map<std::string, std::size_t> left;
  std::unordered_map<std::string, std::size_t> taken_uncounted;
  GroupCount count;
  for (const auto& path : paths) {
    auto found = index.find({path, rule});
    if (found == index.end()) continue;
    for (const auto* entry : found->second) {
      left.emplace(entry->first, entry->second.count == 0 ? kUncounted : entry->second.count);
      count.allowed += entry->second.count;
    }
  }
  count.matched.assign(members.size(), false);
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (const auto& path : paths) {
      // The precomputed hash serves the violation's own path; any other path rehashes with the
      // file replaced.
      const std::string hash = path == members[i]->file ? *hashes[i] : line_hash(*members[i], path);
      auto entry = left.find(hash);
      if (entry == left.end() || entry->second == 0) continue;
      if (entry->second == kUncounted) ++taken_uncounted[hash];
      else --entry->second;
      count.matched[i] = true;
      break;
    }
  }
  for (const auto& [hash, units] : left)
    if (units == kUncounted) count.allowed += std::max<std::size_t>(1, taken_uncounted[hash]);
  return count;
}

}  // namespace

RatchetOutcome apply_ratchet(const BaselineEntries& entries, const std::vector<Violation>& violations,
                             const EarlierPaths& earlier_paths) {
  RatchetOutcome outcome;
  outcome.blocks.assign(violations.size(), false);
  std::vector<std::string> hashes;
  hashes.reserve(violations.size());
  for (const auto& v : violations) hashes.push_back(line_hash(v));

  std::map<Key, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < violations.size(); ++i) groups[{violations[i].file, violations[i].ruleId}].push_back(i);
  const Index index = by_file_and_rule(entries);

  for (const auto& [key, positions] : groups) {
    std::vector<const Violation*> members;
    std::vector<const std::string*> member_hashes;
    for (std::size_t i : positions) {
      members.push_back(&violations[i]);
      member_hashes.push_back(&hashes[i]);
    }
    std::vector<std::string> paths{key.first};
    GroupCount count = count_group(index, paths, key.second, members, member_hashes);
    // Earlier paths are asked for only when the group is over and the baseline is not empty.
    if (members.size() > count.allowed && earlier_paths && !entries.empty()) {
      for (auto& path : earlier_paths(key.first))
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
      if (paths.size() > 1) count = count_group(index, paths, key.second, members, member_hashes);
    }
    // At or under the allowance every member counts as baselined, matched or not.
    if (members.size() <= count.allowed) {
      outcome.baselined += members.size();
      continue;
    }
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (count.matched[m]) ++outcome.baselined;
      else outcome.blocks[positions[m]] = true;
    }
    // expected is the allowance, which for uncounted entries depends on how many matched.
    outcome.excess.push_back({key.first, key.second, members.size(), count.allowed});
  }
  return outcome;
}

std::string excess_line(const RatchetExcess& excess) {
  return excess.ruleId + " in " + excess.file + ": " + std::to_string(excess.found) + " now, " +
         std::to_string(excess.expected) + " in the baseline — shown: the line(s) it does not hold";
}

}  // namespace kestrane::ledger
