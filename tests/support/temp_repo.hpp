#pragma once
// Test fixtures: a temporary directory, a real git repository in it, and the built
// binary run the way a user runs it (own HOME, own working directory).
#include <filesystem>
#include <string>
#include <vector>

#include "core/util/process.hpp"

namespace kestrane::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

class TempRepo {
 public:
  // `git init` in a fresh directory; a HOME of its own beside it.
  TempRepo();
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

  void write(std::string_view relative, std::string_view content) const;
  // Writes .kestrane/config.toml.
  void write_config(std::string_view toml) const;
  util::ToolOutput git(const std::vector<std::string>& args) const;
  void stage(const std::vector<std::string>& paths) const;
  void commit_all(std::string_view message = "commit") const;
  // `git commit` of what is staged, as a person makes it: git's hooks run, with home() as
  // HOME, no system git configuration, and the built binary as KESTRANE_BIN.
  util::ToolOutput commit_through_hooks(std::string_view message = "change") const;

  // The environment the binary runs with: HOME set to home(), no KESTRANE_MODEL nor
  // XDG_CACHE_HOME, then `env` ("NAME=value" sets, "NAME" removes).
  std::vector<std::string> environment(const std::vector<std::string>& env = {}) const;
  // Runs the built binary in the repository root with HOME set to home().
  util::ToolOutput run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;
  util::ToolOutput run_in(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) const;
  // The same command run in this process through the command table, with the working
  // directory at the repository root and home() as the home directory. For commands
  // that start no program whose environment matters: the process environment is the
  // test's own.
  util::ToolOutput dispatch(const std::vector<std::string>& args) const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path home_;
};

// Removes ANSI escape sequences (for comparing the visible report).
std::string strip_ansi(std::string_view text);

}  // namespace kestrane::test
