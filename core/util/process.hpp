#pragma once
// One way to run an external program: an argument vector (never a shell), stdin from
// /dev/null unless input is given, stdout and stderr drained together so that a chatty
// child never blocks, exit status or terminating signal reported. A run may be bounded in
// time and in output; a bounded child leads its own process group, and the whole group is
// killed at a limit.
#include <chrono>
#include <cstddef>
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
  // Set when the run was stopped at one of its limits ("timed out after 60 s", "printed
  // more than 64 MiB"); the output then holds what came before the stop.
  std::optional<std::string> limitHit;

  bool ok() const { return started && !limitHit && exitCode && *exitCode == 0; }
  // "exit status N", "killed by signal N (NAME)", or for a stopped run
  // "<limit>; its process group was killed"; empty when not started.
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
  // Limits: wall time from the start, and bytes of standard output and standard error
  // together (streamed output counted too). Either one gives the child its own process
  // group; at a limit the group is killed with SIGKILL and reading stops.
  std::optional<std::chrono::milliseconds> timeLimit;
  std::optional<std::size_t> outputLimit;
};

// The current environment with `overrides` ("NAME=value" sets, "NAME" alone removes).
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// argv[0] is resolved on PATH when it holds no "/".
ToolOutput run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A running child, for a conversation: requests written to its standard input, answers
// read from its standard output as they come, while other work goes on between them.
// Standard error is kept. The destructor closes every pipe and reaps the child.
class Child {
 public:
  // Started at once; `interactive` gives it a standard input to write to (otherwise it
  // reads options.input when set, else /dev/null). options.onStdout is not used.
  Child(const std::vector<std::string>& argv, const ProcessOptions& options, bool interactive);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  bool started() const { return result_.started; }

  // Writes `input` whole while handing standard output to `on_stdout`, then keeps reading
  // until `done()` holds (checked between pieces) or the output ends. Without `done`, it
  // reads to the end. `close_input_after` closes standard input once `input` is written.
  void pump(std::string_view input, const std::function<void(std::string_view)>& on_stdout,
            const std::function<bool()>& done, bool close_input_after = false);
  void close_input();

  // Writes `input`, closes standard input, reads to the end (standard output to
  // `on_stdout`, or kept in the result) and waits for the child.
  ToolOutput finish(std::string_view input = {}, const std::function<void(std::string_view)>& on_stdout = nullptr);

 private:
  static void close_fd(int& fd);
  void reap();
  void record_status(int status);
  // Kills the child's process group, closes every pipe and records why.
  void stop(std::string why);
  // Milliseconds poll may wait before the deadline; -1 without one.
  int wait_budget() const;

  ToolOutput result_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<std::chrono::milliseconds> timeLimit_;
  std::optional<std::size_t> outputLimit_;
  std::size_t outputSeen_ = 0;
  bool ownGroup_ = false;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace kestrane::util
