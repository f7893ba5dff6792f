#pragma once
// The git pre-commit hook: a marked block of shell script that runs the staged gate
// whenever the repository holds .kestrane/config.toml at its top level. The block is
// created, replaced in place, or added to a hook the project already has.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::install {

inline constexpr std::string_view kHookBegin = "# kestrane-hook v1 BEGIN";
inline constexpr std::string_view kHookEnd = "# kestrane-hook v1 END";

struct HookInstall {
  std::string status;    // "created", "updated", "appended" or "unchanged"
  std::string hookPath;  // full path of the hook file
};

// The thirteen-line block (no trailing line feed). Both paths are escaped for a
// double-quoted shell string, so no path can run a command.
std::string hook_block(std::string_view launcher, std::string_view node);

// The block for a hook file the project commits (husky's .husky/pre-commit, a hooks
// directory inside the work tree) and for a project that depends on kestrane: it names no
// path of this machine and finds kestrane when git runs it: the project's own copy
// (node_modules/.bin/kestrane), then `kestrane` on PATH, then $KESTRANE_BIN. Twelve lines;
// without any of the three it lets the commit through with a warning, like the other.
std::string portable_hook_block();

// The new hook text for an old one (nullopt: no file). A block already present is
// replaced in place; otherwise it goes above the first `exec` line, else above a final
// top-level `exit`, else at the end. The old text is kept byte for byte.
std::string compose_hook_text(const std::optional<std::string>& old, std::string_view block);

// `which node`, trimmed; "node" when that gives nothing usable.
std::string find_node_program();

// Finds git's hooks directory for `repoDir` and writes the block into its pre-commit
// file (into .husky/pre-commit when git runs husky's generated .husky/_ directory): the
// portable block when that file lies in the work tree or `repoDir`'s package.json depends
// on kestrane, otherwise the block that runs `launcher` with `node`.
// The file is replaced atomically and made executable: execute is added wherever read
// is granted, also when the text is already right (status "unchanged" then).
std::expected<HookInstall, std::string> install_pre_commit_hook(const std::string& repoDir, std::string_view launcher,
                                                                std::string_view node);

// The pre-commit file git runs for `repoDir` (core.hooksPath, husky's layout, the common
// directory of a linked worktree), as the install finds it.
std::expected<std::string, std::string> pre_commit_hook_path(const std::string& repoDir);

// The hook text without the marked block (and the line feed that ends it); the text
// unchanged when it holds no complete block.
std::string strip_hook_block(const std::string& text);

struct HookRemoval {
  std::string status;    // "removed", "deleted" (nothing but the first line was left),
                         // "not-present" or "not-found"
  std::string hookPath;  // full path of the hook file
};

// Takes the block out of the pre-commit hook git uses for `repoDir` (found as the
// install finds it). The file keeps its mode; it is deleted when only its first line
// would remain.
std::expected<HookRemoval, std::string> remove_pre_commit_hook(const std::string& repoDir);

}  // namespace kestrane::install
