/*
 * Each block is searched for the first line feed at or past the next cut point; bytes after the
 * last cut wait in the carry until a later block or finish closes them.
 */
#include "core/regex/windows.hpp"

#include <cstring>

namespace kestrane::regex {

void WindowCutter::feed(std::string_view block) {
  const std::size_t block_start = consumed_;
  consumed_ += block.size();
  std::size_t pos = 0;  // bytes of the block before `pos` are in a window already
  while (true) {
    const std::size_t from = next_cut_ > block_start + pos ? next_cut_ - block_start : pos;
    if (from >= block.size()) break;
    const void* found = std::memchr(block.data() + from, '\n', block.size() - from);
    if (found == nullptr) break;
    const std::size_t cut = static_cast<std::size_t>(static_cast<const char*>(found) - block.data()) + 1;
    const std::size_t end = block_start + cut;
    if (carry_.empty()) {
      sink_(block.substr(pos, cut - pos), end, false);
    } else {
      carry_.append(block.substr(pos, cut - pos));
      sink_(carry_, end, false);
      carry_.clear();
    }
    pos = cut;
    // Rounds the window end up to a multiple of target: with target 100, a line feed at offset 130
    // gives end 131 and a next cut of 200.
    next_cut_ = (end + target_ - 1) / target_ * target_;
  }
  carry_.append(block.substr(pos));
}

void WindowCutter::finish() {
  // Runs even when the carry is empty, so the sink always receives a window marked last.
  sink_(carry_, consumed_, true);
  carry_.clear();
  carry_.shrink_to_fit();
}

}  // namespace kestrane::regex
