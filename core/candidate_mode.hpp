#pragma once

namespace kestrane {

// What a run looks at: one edited file, the staged files, or every file under the roots.
// Shared by the gate and the engines it drives.
enum class CandidateMode { File, Staged, All };

}  // namespace kestrane
