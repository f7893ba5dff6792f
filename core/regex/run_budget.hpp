#pragma once
// The whole run's matching work (core/regex/budget.hpp), charged file by file in
// candidate order: where the run stops depends on the files alone, never on which
// worker finished first.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kestrane::regex {

class RunBudget {
 public:
  explicit RunBudget(std::size_t files) : done_(files), cut_(files) {}

  // Records a finished file (thread-safe).
  void finished(std::size_t index, std::uint64_t spent, std::uint64_t bytes);
  // False once the files finished in order have used up the allowance: no further file
  // need be started, since its result would be dropped.
  bool open() const { return !spent_out_.load(std::memory_order_relaxed); }
  // The first file whose result is to be dropped (the file count when none is).
  std::size_t cut() const { return cut_; }

 private:
  struct Done {
    bool finished = false;
    std::uint64_t spent = 0;
    std::uint64_t bytes = 0;
  };
  std::mutex mutex_;
  std::vector<Done> done_;
  std::size_t frontier_ = 0;  // files before it are finished and charged
  std::uint64_t spent_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t cut_;
  std::atomic<bool> spent_out_{false};
};

}  // namespace kestrane::regex
