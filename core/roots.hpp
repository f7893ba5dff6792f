#pragma once
// The configured source roots made into directories of the repository: each entry
// normalised, a glob pattern (`packages/*/src`, `apps/**/src`) expanded against the
// directories on disk, and an entry that leaves the top level dropped with a warning.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

struct ResolvedRoots {
  std::vector<std::string> roots;     // repository-relative, "/"-separated, in the order written
  std::vector<std::string> warnings;  // one per dropped entry
};

// Whether a root entry is a pattern: a component holds `*`, `?` or `[`.
bool is_root_pattern(std::string_view entry);

// `top` is the repository's top level. A plain entry is kept whether or not it exists
// (a root may appear later); a pattern gives the directories that match it now, sorted
// (`*` and `?` match within one name, `**` any number of directories; names beginning
// with "." and the directories in `skipDirs` are not matched by a wildcard, and no link
// is followed); a pattern that names an existing directory as written is that
// directory. An absolute entry inside the top level becomes relative. Entries given
// twice are kept once.
ResolvedRoots resolve_roots(const std::string& top, const std::vector<std::string>& written,
                            const std::set<std::string>& skipDirs);

}  // namespace kestrane
