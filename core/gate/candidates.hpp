#pragma once
// Which files a run looks at: staged files, one edited file, or every file under the roots.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/candidate_mode.hpp"
#include "core/config.hpp"
#include "core/git/changes.hpp"

namespace kestrane {

struct CandidateRequest {
  CandidateMode mode = CandidateMode::Staged;
  std::string filePath;    // File mode: the path as given on the command line
  git::BranchRange range;  // Range mode: the commits compared
};

// The candidates of a run that reads the working tree (File and All modes): repository-
// relative paths with "/" separators. Never fails: problems yield fewer paths. Runs that
// check a commit take theirs from a listing of its changes (below), which can fail.
std::vector<std::string> list_candidates(const CandidateRequest& request, const Config& config);

// The staged candidates among `changes` (git::list_staged_changes), in git's order.
std::vector<std::string> staged_candidates(const std::vector<git::Change>& changes, const Config& config);

// The candidates a branch adds or changes among `changes` (git::list_changes_between); deleted
// files are not candidates.
std::vector<std::string> range_candidates(const std::vector<git::Change>& changes, const Config& config);

// The filter of staged and single-file candidates: under a root (literal prefix), an
// accepted extension. Test files are candidates; the rules that run on them are fewer.
bool passes_path_filter(std::string_view path, const std::vector<std::string>& roots,
                        const std::set<std::string>& exts);

// The extension of the last path component with its dot (".ts"), or empty when none.
std::string extension_of(std::string_view path);

// "*.test.*", "*.spec.*", or below a "__tests__" directory (rules/modules.hpp).
bool is_test_file(std::string_view path);

// "*.test.ts" and "*.test.tsx": the test files the checkers and the audit leave out, as
// they always have (the other test files were always theirs).
bool left_to_tests(std::string_view path);

}  // namespace kestrane
