#pragma once
// Symbolic links in a commit, checked as what they name: node and tsc read a link's
// target, so a staged link with a candidate's extension is checked as the content it
// names inside the repository, and a link to a directory as the candidates below that
// directory (under the link's names). A link leading out of the repository, or into its
// .git directory, is reported and not followed.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/git/changes.hpp"

namespace kestrane {

inline constexpr std::uint32_t kLinkMode = 0120000;

struct LinkedCandidates {
  std::vector<std::string> added;              // candidates found through links to directories
  std::vector<std::string> dropped;            // link candidates not followed (leaving, broken)
  std::map<std::string, std::string> objects;  // candidate -> object id of the content it names
  std::vector<std::string> notes;              // one per link not followed
};

// Follows the links among `changes` (those that are not deletions). `commit` names the
// tree the links live in: empty for the index, else a commit's object id. Chains of
// links are followed up to 8 steps. Nothing is done, and no git runs, without a link.
LinkedCandidates follow_links(const std::vector<git::Change>& changes, const Config& config, const std::string& commit);

}  // namespace kestrane
