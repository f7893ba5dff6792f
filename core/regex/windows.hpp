#pragma once
// A file's text in windows of whole lines, so that the scan holds about a window plus its
// longest line in memory instead of the whole file.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kestrane::regex {

// Cuts a stream of bytes at the first line feed at or after each multiple of `target`.
// The cuts depend on the content alone, so a file read in blocks of any size gives the
// same windows as the same text in one piece. Every window but the last ends in a line
// feed; the last holds what follows the final cut (empty when the text ends there).
// A window that lies inside one fed block is passed on without a copy.
class WindowCutter {
 public:
  // `end` is the offset just past the window in the whole text.
  using Sink = std::function<void(std::string_view text, std::size_t end, bool last)>;

  WindowCutter(std::size_t target, Sink sink) : target_(target), sink_(std::move(sink)), next_cut_(target) {}

  void feed(std::string_view block);
  void finish();

 private:
  std::size_t target_;
  Sink sink_;
  std::string carry_;         // bytes fed but not yet in a window; no cut lies in them
  std::size_t consumed_ = 0;  // offset just past the bytes fed so far
  std::size_t next_cut_;
};

}  // namespace kestrane::regex
