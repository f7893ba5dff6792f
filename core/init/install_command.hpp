#pragma once
// The command that adds kestrane and the tools it runs, at the versions kestrane is tested
// with, to a project, in the words of the project's own package manager (told by its lock
// file): `npm i -D` fails in a yarn workspace, and in a bun project writes a second lock.
#include <span>
#include <string>
#include <string_view>

namespace kestrane::init {

struct PinnedTool {
  std::string_view package;
  std::string_view version;
};

// ast-grep and the checkers' tools, at the versions the test suite pins.
std::span<const PinnedTool> pinned_tools();

enum class PackageManager { Npm, YarnClassic, YarnBerry, Pnpm, Bun };

struct ProjectPackages {
  PackageManager manager = PackageManager::Npm;
  bool workspaces = false;  // a workspace root (package.json "workspaces", pnpm-workspace.yaml)
};

// From the lock file in `dir` (bun.lock/bun.lockb, pnpm-lock.yaml, yarn.lock — berry when it
// has a __metadata block or .yarnrc.yml is there —, package-lock.json); npm without one.
ProjectPackages detect_packages(const std::string& dir);

// "<manager> add -D -E kestrane @ast-grep/cli@0.51.1 ..." (the workspace root's form where
// needed) for what the project's package.json does not name yet; empty when it names all.
std::string install_command(const std::string& dir);

}  // namespace kestrane::init
