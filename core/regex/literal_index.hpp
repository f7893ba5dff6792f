#pragma once
// Every prefilter literal of a scan found in one pass over a window (Aho-Corasick),
// instead of one memmem pass per literal: over a whole repository, those passes were
// most of a full scan. The lines it reports for a prefilter are exactly those of
// candidate_lines; runs over a few files keep the memmem passes, which need no set-up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/regex/prefilter.hpp"

namespace kestrane::regex {

class LiteralIndex {
 public:
  // The literals of every usable prefilter among `filters`.
  explicit LiteralIndex(const std::vector<const Prefilter*>& filters);

  // The lines of one window holding each literal, found when first asked.
  class Window {
   public:
    Window(const LiteralIndex& index, const LineWindow& window) : index_(&index), window_(&window) {}
    // As candidate_lines(filter, window, out) for a filter given to the index.
    bool candidate_lines(const Prefilter& filter, std::vector<std::size_t>& out);

   private:
    void search(bool caseless);
    const LiteralIndex* index_;
    const LineWindow* window_;
    bool searched_[2] = {false, false};
    std::vector<std::vector<std::size_t>> lines_;  // per literal id: line starts, ascending
  };

 private:
  struct Automaton {
    std::vector<std::int32_t> next;           // state * 128 + byte -> state (ASCII bytes only)
    std::vector<std::int32_t> first;          // state -> index into `outputs`, -1 when none ends here
    std::vector<std::int32_t> outputs;        // runs of literal ids, each ended by -1
    std::array<std::uint8_t, 256> classes{};  // byte -> column of `table`
    std::size_t width = 1;
    std::vector<std::uint16_t> table;  // state * width + column -> state, 0x8000: it reports
    bool usable = true;                // false: too many states for the table
    void build(const std::vector<std::pair<std::string, std::int32_t>>& literals);
  };

  Automaton automata_[2];  // case-sensitive over the text, caseless over the lowered text
  std::size_t literal_count_ = 0;
  std::vector<bool> spans_lines_;                                        // id -> holds a line feed
  std::vector<std::size_t> lengths_;                                     // id -> length
  std::unordered_map<const Prefilter*, std::vector<std::int32_t>> ids_;  // a filter's literals
};

}  // namespace kestrane::regex
