// Running external programs: all three pipes served at once so that no amount of output
// or input blocks, exit statuses and signals reported, spawn failures, cwd, environment
// and streamed output.
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/util/process.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::util {
namespace {
namespace fs = std::filesystem;

using test::repeat;

// Bytes of every value, NULs included, in no simple repeating run.
std::string binary_input(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 4093) % 256);
  return out;
}

// 4 MiB on each of stdout and stderr, written alternately in pieces larger than a pipe
// holds: a runner that read one pipe to its end before the other would leave the child
// blocked forever.
TEST(Process, InterleavedOutputOnBothPipes) {
  auto run = run_process({"/bin/sh", "-c",
                          "i=0; while [ $i -lt 16 ]; do yes out | head -c 262144; yes err | head -c 262144 >&2; "
                          "i=$((i+1)); done"});
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_TRUE(run.ok()) << run.status_text();
  EXPECT_EQ(run.out.size(), 4u << 20);
  EXPECT_TRUE(run.out == repeat("out\n", 1 << 20));
  EXPECT_EQ(run.err.size(), 4u << 20);
  EXPECT_TRUE(run.err == repeat("err\n", 1 << 20));
}

// Feeding a child's stdin makes us ignore SIGPIPE; the children that come after must
// still start with the default, or `yes | head` in them complains of a broken pipe.
TEST(Process, ChildrenStartWithTheDefaultBrokenPipeSignal) {
  ProcessOptions feed;
  feed.input = "x";
  ASSERT_TRUE(run_process({"cat"}, feed).ok());
  auto run = run_process({"/bin/sh", "-c", "yes | head -c 4"});
  EXPECT_TRUE(run.ok()) << run.status_text();
  EXPECT_EQ(run.out, "y\ny\n");
  EXPECT_EQ(run.err, "");
}

TEST(Process, StandardInput) {
  const std::string big = binary_input(8u << 20);
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::optional<std::string> input;
    std::string out, err;
  } cases[] = {
      // Fed while the echo comes back on both pipes: writing all input first would deadlock.
      {"8 MiB through tee", {"tee", "/dev/stderr"}, big, big, big},
      {"no input is /dev/null", {"cat"}, std::nullopt, "", ""},
      {"empty input is closed at once", {"cat"}, std::string(), "", ""},
      {"a child that never reads", {"true"}, big, "", ""},
      {"a child that stops reading", {"head", "-c", "10"}, big, big.substr(0, 10), ""},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.input = c.input;
    auto run = run_process(c.argv, options);
    ASSERT_TRUE(run.started) << c.name << ": " << run.startError;
    // A closed stdin is no failure of ours: the child exits as it chooses, we are not killed.
    EXPECT_TRUE(run.ok()) << c.name << ": " << run.status_text() << " " << run.err;
    EXPECT_EQ(run.out.size(), c.out.size()) << c.name;
    EXPECT_TRUE(run.out == c.out) << c.name;
    EXPECT_EQ(run.err.size(), c.err.size()) << c.name;
    EXPECT_TRUE(run.err == c.err) << c.name;
  }
}

TEST(Process, ExitStatusAndSignals) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<int> code, signal;
    std::string text;
  } cases[] = {
      {{"true"}, 0, std::nullopt, "exit status 0"},
      {{"/bin/sh", "-c", "exit 3"}, 3, std::nullopt, "exit status 3"},
      {{"/bin/sh", "-c", "exit 255"}, 255, std::nullopt, "exit status 255"},
      {{"/bin/sh", "-c", "kill -TERM $$"}, std::nullopt, 15, "killed by signal 15 (SIGTERM)"},
      {{"/bin/sh", "-c", "kill -KILL $$"}, std::nullopt, 9, "killed by signal 9 (SIGKILL)"},
      {{"/bin/sh", "-c", "kill -SEGV $$"}, std::nullopt, 11, "killed by signal 11 (SIGSEGV)"},
  };
  for (const auto& c : cases) {
    auto run = run_process(c.argv);
    ASSERT_TRUE(run.started) << c.text << ": " << run.startError;
    EXPECT_EQ(run.exitCode, c.code) << c.text;
    EXPECT_EQ(run.termSignal, c.signal) << c.text;
    EXPECT_EQ(run.status_text(), c.text);
    EXPECT_EQ(run.ok(), c.code == 0) << c.text;
  }
}

TEST(Process, ProgramsThatCannotStart) {
  test::TempDir dir;
  test::write_file(dir.path() / "not-executable", "#!/bin/sh\nexit 0\n");
  ::chmod((dir.path() / "not-executable").c_str(), 0644);
  struct Case {
    std::vector<std::string> argv;
    std::string cwd, error;
  } cases[] = {
      {{}, "", "empty argument vector"},
      {{"/nonexistent/program"}, "", std::strerror(ENOENT)},
      // Looked up on PATH: ENOENT, or EACCES when a PATH directory is closed to us.
      {{"kestrane-test-no-such-program"}, "", ""},
      {{(dir.path() / "not-executable").string()}, "", std::strerror(EACCES)},
      {{"true"}, (dir.path() / "missing").string(), std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.cwd = c.cwd;
    options.input = "ignored";
    auto run = run_process(c.argv, options);
    const std::string name = (c.argv.empty() ? "(no program)" : c.argv[0]) + " in " + c.cwd;
    EXPECT_FALSE(run.started) << name;
    if (c.error.empty()) {
      EXPECT_FALSE(run.startError.empty()) << name;
    } else {
      EXPECT_EQ(run.startError, c.error) << name;
    }
    EXPECT_FALSE(run.ok()) << name;
    EXPECT_EQ(run.status_text(), "") << name;
    EXPECT_FALSE(run.exitCode) << name;
  }
}

TEST(Process, WorkingDirectory) {
  test::TempDir dir;
  ProcessOptions options;
  options.cwd = dir.path().string();
  auto run = run_process({"pwd"}, options);
  ASSERT_TRUE(run.ok()) << run.status_text() << run.err;
  EXPECT_EQ(run.out, dir.path().string() + "\n");
}

// Every "NAME=value" line `env` prints, as a set.
std::set<std::string> environment_of_child(const std::vector<std::string>& environment) {
  ProcessOptions options;
  options.environment = environment;
  auto run = run_process({"env"}, options);
  EXPECT_TRUE(run.ok()) << run.status_text() << run.err;
  std::set<std::string> lines;
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.insert(run.out.substr(at, end - at));
  return lines;
}

TEST(Process, Environment) {
  ::setenv("KESTRANE_UT_KEEP", "kept", 1);
  ::setenv("KESTRANE_UT_SET", "old", 1);
  ::setenv("KESTRANE_UT_GONE", "x", 1);
  const auto env =
      environment_with({"KESTRANE_UT_SET=new=value", "KESTRANE_UT_GONE", "KESTRANE_UT", "KESTRANE_UT_NEW="});
  ::unsetenv("KESTRANE_UT_KEEP");
  ::unsetenv("KESTRANE_UT_SET");
  ::unsetenv("KESTRANE_UT_GONE");

  std::set<std::string> ours;
  for (const auto& entry : env)
    if (entry.starts_with("KESTRANE_UT")) ours.insert(entry);
  // A bare name removes only that exact name; a set entry replaces the old one.
  EXPECT_EQ(ours, (std::set<std::string>{"KESTRANE_UT_KEEP=kept", "KESTRANE_UT_SET=new=value", "KESTRANE_UT_NEW="}));
  EXPECT_EQ(env.size(), std::set<std::string>(env.begin(), env.end()).size());

  // The child sees exactly the vector, not the runner's own environment.
  std::set<std::string> seen;
  for (const auto& line : environment_of_child(env))
    if (line.starts_with("KESTRANE_UT")) seen.insert(line);
  EXPECT_EQ(seen, ours);
  EXPECT_EQ(environment_of_child({"ONLY=this"}), std::set<std::string>{"ONLY=this"});
  EXPECT_EQ(environment_of_child({}), std::set<std::string>{});
}

TEST(Process, StreamedStandardOutput) {
  const std::string big = binary_input(3u << 20);
  std::string streamed;
  std::size_t pieces = 0;
  ProcessOptions options;
  options.input = big;
  options.onStdout = [&](std::string_view piece) {
    streamed.append(piece);
    ++pieces;
  };
  auto run = run_process({"tee", "/dev/stderr"}, options);
  ASSERT_TRUE(run.ok()) << run.status_text();
  EXPECT_TRUE(run.out.empty());
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(streamed.size(), big.size());
  EXPECT_TRUE(streamed == big);
  EXPECT_EQ(run.err.size(), big.size());  // standard error is still kept
  EXPECT_TRUE(run.err == big);
}

// A bounded run that outlives its time or floods its pipes is stopped: the whole process
// group (what the tool started too) is killed, and the stop is reported, never taken for
// the tool's own exit.
TEST(Process, LimitsStopTheWholeGroup) {
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::optional<milliseconds> time;
    std::optional<std::size_t> output;
    std::string limit;  // the expected limitHit; empty: the run ends by itself
  } cases[] = {
      {"sleeps", {"sleep", "60"}, milliseconds(300), std::nullopt, "timed out after 300 ms"},
      {"sleeps in a child of its own",
       {"/bin/sh", "-c", "sleep 60 & wait"},
       milliseconds(300),
       std::nullopt,
       "timed out after 300 ms"},
      {"closes its pipes and sleeps",
       {"/bin/sh", "-c", "exec >/dev/null 2>&1; sleep 60"},
       milliseconds(300),
       std::nullopt,
       "timed out after 300 ms"},
      {"prints hundreds of MB",
       {"head", "-c", "400000000", "/dev/zero"},
       std::nullopt,
       std::size_t{8} << 20,
       "printed more than 8 MiB"},
      {"floods standard error",
       {"/bin/sh", "-c", "yes >&2"},
       std::nullopt,
       std::size_t{1} << 20,
       "printed more than 1 MiB"},
      {"floods slowly past its time", {"yes"}, milliseconds(300), std::size_t{1} << 40, "timed out after 300 ms"},
      {"within both", {"/bin/sh", "-c", "echo hi"}, milliseconds(10000), std::size_t{1} << 20, ""},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.timeLimit = c.time;
    options.outputLimit = c.output;
    const auto start = std::chrono::steady_clock::now();
    auto run = run_process(c.argv, options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(run.started) << c.name << ": " << run.startError;
    EXPECT_LT(took, std::chrono::seconds(20)) << c.name;
    if (c.limit.empty()) {
      EXPECT_FALSE(run.limitHit) << c.name;
      EXPECT_TRUE(run.ok()) << c.name << ": " << run.status_text();
      continue;
    }
    ASSERT_TRUE(run.limitHit) << c.name;
    EXPECT_EQ(*run.limitHit, c.limit) << c.name;
    EXPECT_FALSE(run.ok()) << c.name;
    EXPECT_EQ(run.status_text(), c.limit + "; its process group was killed") << c.name;
    if (c.output) {
      EXPECT_LE(run.out.size() + run.err.size(), *c.output) << c.name;
    }
  }
}

// The group is gone with the tool: a grandchild that would otherwise go on writing into
// the repository is killed too.
TEST(Process, AStoppedToolLeavesNoGrandchildBehind) {
  test::TempDir dir;
  const fs::path marker = dir.path() / "late";
  ProcessOptions options;
  options.timeLimit = std::chrono::milliseconds(300);
  auto run = run_process({"/bin/sh", "-c", "(sleep 1; echo late > '" + marker.string() + "') & sleep 60"}, options);
  ASSERT_TRUE(run.limitHit);
  ::usleep(1500 * 1000);
  EXPECT_FALSE(fs::exists(marker));
}

// Streamed output counts against the limit as kept output does.
TEST(Process, StreamedOutputCountsTowardsTheLimit) {
  std::size_t streamed = 0;
  ProcessOptions options;
  options.outputLimit = std::size_t{2} << 20;
  options.onStdout = [&](std::string_view piece) { streamed += piece.size(); };
  auto run = run_process({"yes"}, options);
  ASSERT_TRUE(run.limitHit);
  EXPECT_LE(streamed, options.outputLimit.value());
}

}  // namespace
}  // namespace kestrane::util
