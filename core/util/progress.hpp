#pragma once
// One line on a terminal that says what is running and for how long: shown once the
// work has taken longer than `delay`, refreshed every second, and erased when the work
// ends, before anything else is printed. When `fd` is not a terminal (hooks, CI, tests)
// nothing is ever written and no thread starts; nor while another line is up (an outer
// one says what the whole run is doing).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestrane::util {

class ProgressLine {
 public:
  // `describe` is called on the progress thread; it must be safe to call concurrently
  // with the work.
  ProgressLine(int fd, std::function<std::string()> describe,
               std::chrono::milliseconds delay = std::chrono::milliseconds(1000));
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void run(std::chrono::milliseconds delay);

  int fd_;
  std::function<std::string()> describe_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool done_ = false;
  bool shown_ = false;
  bool owner_ = false;  // this line holds the terminal
  std::thread thread_;
};

}  // namespace kestrane::util
