#pragma once
// The private copy of the files a structural scan reads when ast-grep cannot be
// pointed at the working tree: the staged content of a commit, or files whose names
// ast-grep cannot take as arguments.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/util/text_source.hpp"

namespace kestrane::structural {

struct ScanTree {
  std::vector<std::string> names;             // written files, relative to the tree, in target order
  std::map<std::string, std::string> origin;  // written name -> repository-relative path
  std::vector<std::string> messages;          // targets that were refused or could not be written
};

// How the copies are named. Repository: under the repository-relative path, which the
// rules' `files` and `ignores` globs need. Flat: side by side as "<n>-<file name>", which
// keeps the extension ast-grep takes the language from and saves a directory per level
// (each costs a create and a removal; removals are slow on some disks).
enum class TreeLayout { Repository, Flat };

// Creates `tree` (mode 0700) and writes the content of every target below it under the
// layout's name: files 0600, directories 0700, never overwriting. Targets without
// content (deleted) are left out. A path that is absolute or holds an empty, "." or
// ".." component, or a NUL, is never written. A name that is not valid UTF-8 is written
// under a UTF-8 stand-in, since ast-grep aborts on such an argument. In the flat layout, a
// target in `as_tsx` is written under a ".tsx" name (ast-grep takes the language from it).
ScanTree write_scan_tree(const std::filesystem::path& tree, const std::vector<std::string>& targets,
                         util::TextSource& content, TreeLayout layout, const std::set<std::string>& as_tsx = {});

}  // namespace kestrane::structural
