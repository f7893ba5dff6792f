#pragma once
// `uninstall`: takes the gate back out of a repository (the pre-commit block, the
// project's agent hook entries) and, with `all`, out of the home directory (every
// agent's hooks, the installed skills). The repository's .kestrane/ (its baseline and
// exceptions) is never touched.
#include <string>
#include <vector>

namespace kestrane::install {

struct UninstallLine {
  std::string text;
  bool problem = false;  // a failure or a warning rather than a result
};

struct UninstallReport {
  std::vector<UninstallLine> lines;  // one per thing looked at: what was done to it
  bool failed = false;               // a file could not be read, written or removed
};

UninstallReport run_uninstall(const std::string& dir, const std::string& home, const std::string& toolRoot, bool all);

}  // namespace kestrane::install
