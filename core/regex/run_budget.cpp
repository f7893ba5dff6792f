#include "core/regex/run_budget.hpp"

#include "core/regex/budget.hpp"

namespace kestrane::regex {

void RunBudget::finished(std::size_t index, std::uint64_t spent, std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  done_[index] = Done{true, spent, bytes};
  while (frontier_ < done_.size() && done_[frontier_].finished && !spent_out_.load(std::memory_order_relaxed)) {
    spent_ += done_[frontier_].spent;
    bytes_ += done_[frontier_].bytes;
    ++frontier_;
    // The file that crosses the line is kept whole; the files after it are not.
    if (spent_ > run_allowance(bytes_)) {
      cut_ = frontier_;
      spent_out_.store(true, std::memory_order_relaxed);
    }
  }
}

}  // namespace kestrane::regex
