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

  // False when the literals could not be put in one automaton (one is not ASCII, or there
  // are too many states): every filter then takes the literal-by-literal search, which
  // needs the window's lowered text for caseless filters.
  bool usable() const { return usable_; }

  // The lines of one window holding each literal, found when first asked.
  class Window {
   public:
    Window(const LiteralIndex& index, const LineWindow& window) : index_(&index), window_(&window) {}
    // For the windows given to `reset`.
    explicit Window(const LiteralIndex& index) : index_(&index), window_(nullptr) {}
    // Now for `window`, keeping the storage of the previous one.
    void reset(const LineWindow& window) {
      window_ = &window;
      searched_ = false;
      non_ascii_found_ = false;
    }
    // As candidate_lines(filter, window, out) for a filter given to the index; caseless
    // filters read the text itself, so the window's `lowered` is not needed, and a
    // window over kMaxLoweredBytes lets every line through them, as that search does.
    bool candidate_lines(const Prefilter& filter, std::vector<std::size_t>& out);

   private:
    static constexpr std::size_t kStreams = 4;
    static constexpr std::size_t kStreamBytes = 256;  // shorter windows are one stream
    struct Stream {
      std::size_t line = 0;           // the line start of `known`
      std::size_t known = 0;          // the last position whose line is known
      std::vector<std::size_t> last;  // per literal id: the line last reported
    };
    void search();
    [[gnu::noinline]] void report(Stream& stream, std::uint32_t row, std::size_t end);
    const LiteralIndex* index_;
    const LineWindow* window_;
    bool searched_ = false;
    std::vector<std::vector<std::size_t>> lines_;  // per literal id: line starts, ascending per stream
    std::array<Stream, kStreams> streams_;
    bool non_ascii_found_ = false;
    std::vector<std::size_t> non_ascii_;  // the lines holding a byte >= 0x80
  };

 private:
  // Case-sensitive and caseless literals in one automaton over the text: its states are
  // pairs of a state of each kind's own automaton (the caseless one reading upper-case
  // ASCII letters as lower-case), so one walk finds both kinds. Each cell holds the next
  // state's row offset, and the states that report are numbered last, so that the walk's
  // step is one load and a report one comparison.
  bool build(const std::vector<std::pair<std::string, std::int32_t>> (&by_case)[2]);

  bool usable_ = false;
  std::array<std::uint8_t, 256> classes_{};  // byte -> column of `table_`
  std::size_t width_ = 1;
  std::vector<std::uint32_t> table_;   // row offset + column -> row offset of the next state
  std::uint32_t start_ = 0;            // row offset of the start state
  std::uint32_t reporting_ = 0;        // row offsets from here on report
  std::vector<std::int32_t> first_;    // (row offset - reporting_) / width_ -> index into `outputs_`
  std::vector<std::int32_t> outputs_;  // runs of literal ids, each ended by -1
  std::size_t literal_count_ = 0;
  std::size_t longest_ = 0;                                              // the longest literal's length
  std::vector<bool> spans_lines_;                                        // id -> holds a line feed
  std::vector<std::size_t> lengths_;                                     // id -> length
  std::unordered_map<const Prefilter*, std::vector<std::int32_t>> ids_;  // a filter's literals
};

}  // namespace kestrane::regex
