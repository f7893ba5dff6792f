#pragma once

namespace kestrane {

// What a run looks at: one edited file, the staged files, every file under the roots, or
// the files a branch changes (the commits since it left a base). Shared by the gate and
// the engines it drives.
enum class CandidateMode { File, Staged, All, Range };

// Staged and Range runs check what a commit holds (a branch counts as the commit it would
// be): the committed text, the commit tier by default, the staged severities, the
// commit's report.
inline bool checks_a_commit(CandidateMode mode) {
  return mode == CandidateMode::Staged || mode == CandidateMode::Range;
}

}  // namespace kestrane
