// The progress line: only on a terminal, erased when the work ends.
#include "core/util/progress.hpp"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kestrane::util {
namespace {

// Reads until read returns 0 or -1; on the non-blocking master or pipe end an empty buffer gives
// -1 at once, so draining never waits.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

TEST(ProgressLine, ShownOnATerminalAndErasedAtTheEnd) {
  int master = -1;
  int slave = -1;
  // The slave end of a pseudo-terminal counts as a terminal, so ProgressLine draws on it, and the
  // test reads what it wrote from the master side.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  auto line = std::make_unique<ProgressLine>(
      slave, [] { return std::string("kestrane: checkers running: tsc"); }, std::chrono::milliseconds(0));
  // Wait for the line (the progress thread draws it at once), then end the work.
  std::string shown;
  // Up to 500 polls 10 ms apart, about five seconds, for the first drawing.
  for (int i = 0; i < 500 && shown.empty(); ++i) {
    shown = drain(master);
    if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Destroying the line ends the work; its last output is expected to be the erase, a carriage
  // return and clear-to-end-of-line.
  line.reset();
  shown += drain(master);
  EXPECT_TRUE(shown.starts_with("\r\x1b[Kkestrane: checkers running: tsc (0 s)")) << shown;
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  ::close(slave);
  ::close(master);
}

TEST(ProgressLine, NothingWhenNotATerminal) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  {
    ProgressLine line(
        pipe_fds[1], [] { return std::string("x"); }, std::chrono::milliseconds(0));
  }
  // A pipe is no terminal, so nothing at all is expected, not even the erase.
  EXPECT_EQ(drain(pipe_fds[0]), "");
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace kestrane::util
