#pragma once

namespace kestrane {

// What a run looks at: one edited file, the staged files, every file under the roots, or
// the files a branch changes (the commits since it left a base). Shared by the gate and
// the engines it drives.
enum class CandidateMode { File, Staged, All, Range };

}  // namespace kestrane
