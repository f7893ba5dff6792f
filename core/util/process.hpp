#pragma once
// One way to run an external program: an argument vector (never a shell), stdin from
// /dev/null unless input is given, stdout and stderr drained together so that a chatty
// child never blocks, exit status or terminating signal reported.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::util {

struct ToolOutput {
  bool started = false;           // false when the program could not be spawned
  std::string out;                // captured standard output (raw bytes)
  std::string err;                // captured standard error (raw bytes)
  std::string startError;         // why the spawn failed, when !started
  std::optional<int> exitCode;    // set when the child exited normally
  std::optional<int> termSignal;  // set when a signal killed the child

  bool ok() const { return started && exitCode && *exitCode == 0; }
  // "exit status N" or "killed by signal N (NAME)"; empty when not started.
  std::string status_text() const;
};

struct ProcessOptions {
  std::string cwd;                   // empty: inherit
  std::optional<std::string> input;  // bytes fed to stdin; otherwise /dev/null
  // Whole environment as "NAME=value" entries; otherwise inherited.
  std::optional<std::vector<std::string>> environment;
  // When set, standard output is handed here piece by piece as it arrives instead of
  // being kept in ToolOutput::out, so that a large output never sits in memory whole.
  std::function<void(std::string_view)> onStdout;
};

// The current environment with `overrides` ("NAME=value" sets, "NAME" alone removes).
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// argv[0] is resolved on PATH when it holds no "/".
ToolOutput run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace kestrane::util
