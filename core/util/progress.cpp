#include "core/util/progress.hpp"

#include <unistd.h>

#include <atomic>
#include <string_view>

namespace kestrane::util {
namespace {

// "\r" back to the start of the line, ESC [K erases it.
constexpr std::string_view kErase = "\r\x1b[K";

std::atomic<bool> line_up{false};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // a terminal that went away: the line is only a courtesy
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ProgressLine::ProgressLine(int fd, std::function<std::string()> describe, std::chrono::milliseconds delay)
    : fd_(fd), describe_(std::move(describe)) {
  if (::isatty(fd_) != 1 || line_up.exchange(true)) return;
  owner_ = true;
  try {
    thread_ = std::thread([this, delay] { run(delay); });
  } catch (...) {
    // No thread, no progress line; the work goes on.
  }
}

ProgressLine::~ProgressLine() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (shown_) write_all(fd_, kErase);
  if (owner_) line_up = false;
}

void ProgressLine::run(std::chrono::milliseconds delay) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  auto next = start + delay;
  while (!stop_.wait_until(lock, next, [this] { return done_; })) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    write_all(fd_, std::string(kErase) + describe_() + " (" + std::to_string(seconds.count()) + " s)");
    shown_ = true;
    next += std::chrono::seconds(1);
  }
}

}  // namespace kestrane::util
