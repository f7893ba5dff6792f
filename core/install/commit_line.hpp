#pragma once
// What a shell command line does to the commit gate, read the way the shell would run
// it: through wrappers (sudo, env, nice, timeout, xargs, eval, sh -c, ...), command
// substitutions, shell functions, git aliases and a command name that cannot be known
// here (`$(which git) commit`). A line that mentions git and commit in a way that cannot
// be followed is gated rather than let through. Linear in the line's size.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::install {

struct LineRefusal {
  std::string dir;  // where the refused command works
  std::string message;
};

struct LineVerdict {
  // The line switches the git hooks off or rewrites the baseline: the first such
  // command found (reading stops there).
  std::optional<LineRefusal> refusal;
  // The directories whose staged files are to be gated first: the line commits there.
  std::vector<std::string> gateDirs;
};

// The git aliases of the repository in `dir` (local and global; lower-case names).
using AliasReader = std::function<std::map<std::string, std::string>(const std::string& dir)>;

// `cwd` is where the line starts; a directory the line moves to with `cd` or `git -C`
// is followed as text (one that cannot be known reads as `cwd`). `home` is ~.
LineVerdict read_commit_line(std::string_view line, const std::string& cwd, const std::string& home,
                             const AliasReader& aliases);

// Whether the line could concern git or the gate at all: false lets a hook pass it
// without reading it (quotes, escapes and expansions can spell a word in pieces).
bool may_concern_the_gate(std::string_view line);

}  // namespace kestrane::install
