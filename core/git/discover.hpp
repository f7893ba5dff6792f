#pragma once
// Finding a work tree's top level without starting git, for the plain case only: every
// commit asks for it first, and a `git rev-parse` is a millisecond on the commit's
// critical path. Anything out of the ordinary is left to git.
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::git {

// The top level `git rev-parse --show-toplevel` run in `dir` would print, when `dir`
// lies in an ordinary work tree: a `.git` directory (not a link file: worktrees and
// submodules go to git) found walking up on one file system, owned by this user, whose
// configuration sets no work tree, is not bare and includes nothing, with no git
// environment variable that changes discovery or configuration. nullopt when any of
// that does not hold: the caller asks git.
std::optional<std::string> plain_top_level(const std::string& dir);

// Whether the repository's configuration (at `top_level`), the user's or the system's,
// or the settings git hands on to its hooks, mention `word` (lower case) anywhere: a cheap
// test for a setting that would change an answer computed without git.
bool configuration_mentions(const std::string& top_level, std::string_view word);

// While an object of this class lives, plain_top_level(dir) for this very `dir` gives
// the answer found when it was made, without looking again: a run that checks a commit
// asks for the same directory's top level several times before its real work starts.
class RememberedTopLevel {
 public:
  explicit RememberedTopLevel(const std::string& dir);
  ~RememberedTopLevel();
  RememberedTopLevel(const RememberedTopLevel&) = delete;
  RememberedTopLevel& operator=(const RememberedTopLevel&) = delete;
  const std::optional<std::string>& answer() const { return answer_; }

 private:
  std::string dir_;
  std::optional<std::string> answer_;
};

}  // namespace kestrane::git
