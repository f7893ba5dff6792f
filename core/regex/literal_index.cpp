#include "core/regex/literal_index.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

namespace kestrane::regex {
namespace {

constexpr std::size_t kAlphabet = 128;  // literals are ASCII; any other byte leads to the start
constexpr std::uint16_t kReports = 0x8000;

// The start of the line holding `offset`.
std::size_t line_start(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  const void* nl = memrchr(text.data(), '\n', offset);
  return nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
}

}  // namespace

void LiteralIndex::Automaton::build(const std::vector<std::pair<std::string, std::int32_t>>& literals) {
  // Prefilter literals are ASCII; should one not be, its filters keep the memmem passes.
  for (const auto& [literal, id] : literals)
    if (std::ranges::any_of(literal, [](unsigned char c) { return c >= kAlphabet; })) {
      usable = false;
      return;
    }
  // The trie, with each state's own literals.
  std::vector<std::vector<std::int32_t>> own(1);
  next.assign(kAlphabet, -1);
  for (const auto& [literal, id] : literals) {
    std::int32_t state = 0;
    for (unsigned char c : literal) {
      std::int32_t& to = next[static_cast<std::size_t>(state) * kAlphabet + c];
      if (to < 0) {
        to = static_cast<std::int32_t>(own.size());
        own.emplace_back();
        next.resize(next.size() + kAlphabet, -1);
      }
      state = next[static_cast<std::size_t>(state) * kAlphabet + c];
    }
    own[static_cast<std::size_t>(state)].push_back(id);
  }
  // Breadth first: failure links complete the transitions, and each state also reports
  // what its failure state reports (the literals that end its text).
  const std::size_t states = own.size();
  std::vector<std::int32_t> fail(states, 0);
  std::vector<std::vector<std::int32_t>> reports = own;
  std::deque<std::int32_t> queue;
  for (std::size_t c = 0; c < kAlphabet; ++c) {
    std::int32_t& to = next[c];
    if (to < 0) to = 0;
    else queue.push_back(to);
  }
  while (!queue.empty()) {
    const std::int32_t state = queue.front();
    queue.pop_front();
    const auto& inherited = reports[static_cast<std::size_t>(fail[static_cast<std::size_t>(state)])];
    auto& mine = reports[static_cast<std::size_t>(state)];
    mine.insert(mine.end(), inherited.begin(), inherited.end());
    for (std::size_t c = 0; c < kAlphabet; ++c) {
      std::int32_t& to = next[static_cast<std::size_t>(state) * kAlphabet + c];
      const std::int32_t via_fail =
          next[static_cast<std::size_t>(fail[static_cast<std::size_t>(state)]) * kAlphabet + c];
      if (to < 0) {
        to = via_fail;
      } else {
        fail[static_cast<std::size_t>(to)] = via_fail;
        queue.push_back(to);
      }
    }
  }
  first.assign(states, -1);
  outputs.clear();
  for (std::size_t s = 0; s < states; ++s) {
    if (reports[s].empty()) continue;
    first[s] = static_cast<std::int32_t>(outputs.size());
    outputs.insert(outputs.end(), reports[s].begin(), reports[s].end());
    outputs.push_back(-1);
  }
  // The table the search walks: only the bytes the literals hold get columns (the rest
  // share column 0), two bytes a cell, the top bit marking a state that reports. Small
  // enough to stay in the processor's cache, which the walk depends on.
  usable = states < kReports;
  if (!usable) return;
  classes.fill(0);
  std::uint16_t columns = 1;
  for (const auto& [literal, id] : literals)
    for (unsigned char c : literal)
      if (classes[c] == 0) classes[c] = static_cast<std::uint8_t>(columns++);
  width = columns;
  table.assign(states * width, 0);
  for (std::size_t s = 0; s < states; ++s)
    for (std::size_t c = 0; c < kAlphabet; ++c) {
      if (classes[c] == 0) continue;
      const auto to = static_cast<std::size_t>(next[s * kAlphabet + c]);
      table[s * width + classes[c]] = static_cast<std::uint16_t>(to | (first[to] >= 0 ? kReports : 0));
    }
  // Column 0: a byte no literal holds leads back to the start.
  for (std::size_t s = 0; s < states; ++s) table[s * width] = static_cast<std::uint16_t>(first[0] >= 0 ? kReports : 0);
}

LiteralIndex::LiteralIndex(const std::vector<const Prefilter*>& filters) {
  std::map<std::pair<std::string, bool>, std::int32_t> known;
  std::vector<std::pair<std::string, std::int32_t>> by_case[2];
  for (const Prefilter* filter : filters) {
    if (filter == nullptr || !filter->usable || ids_.contains(filter)) continue;
    auto& ids = ids_[filter];
    for (const auto& literal : filter->literals) {
      auto [it, added] = known.try_emplace({literal, filter->caseless}, static_cast<std::int32_t>(known.size()));
      if (added) {
        // An empty literal is in every line; the memmem passes report every line for it.
        by_case[filter->caseless ? 1 : 0].emplace_back(literal, it->second);
        spans_lines_.push_back(literal.find('\n') != std::string::npos);
        lengths_.push_back(literal.size());
      }
      ids.push_back(it->second);
    }
  }
  literal_count_ = known.size();
  for (int c = 0; c < 2; ++c) automata_[c].build(by_case[c]);
}

void LiteralIndex::Window::search(bool caseless) {
  if (lines_.empty()) lines_.resize(index_->literal_count_);
  const Automaton& automaton = index_->automata_[caseless ? 1 : 0];
  const std::string_view hay = caseless ? window_->lowered : window_->text;
  std::vector<std::size_t> last(index_->literal_count_, static_cast<std::size_t>(-1));
  std::size_t line = 0;
  // The line of a report is found from the previous one on: one backwards search per
  // report over text not searched before.
  std::size_t known = 0;  // a position whose line start is `line`
  auto line_of = [&](std::size_t at) {
    if (at > known) {
      const void* nl = memrchr(hay.data() + known, '\n', at - known);
      if (nl != nullptr) line = static_cast<std::size_t>(static_cast<const char*>(nl) - hay.data()) + 1;
      known = at;
    }
    return line;
  };
  auto report = [&](std::size_t at_state, std::size_t end) {
    for (std::int32_t k = automaton.first[at_state]; automaton.outputs[static_cast<std::size_t>(k)] >= 0; ++k) {
      const auto id = static_cast<std::size_t>(automaton.outputs[static_cast<std::size_t>(k)]);
      // Rarely a literal holds a line feed: its line is the one where it starts.
      const std::size_t start =
          index_->spans_lines_[id] ? line_start(hay, end + 1 - index_->lengths_[id]) : line_of(end);
      if (last[id] != start) {
        lines_[id].push_back(start);
        last[id] = start;
      }
    }
  };
  const std::uint16_t* table = automaton.table.data();
  const std::size_t width = automaton.width;
  std::size_t state = 0;
  for (std::size_t i = 0; i < hay.size(); ++i) {
    const std::uint16_t to = table[state * width + automaton.classes[static_cast<unsigned char>(hay[i])]];
    state = to & (kReports - 1);
    if (to & kReports) report(state, i);
  }
  searched_[caseless ? 1 : 0] = true;
}

bool LiteralIndex::Window::candidate_lines(const Prefilter& filter, std::vector<std::size_t>& out) {
  out.clear();
  const LineWindow& window = *window_;
  if (!filter.usable || (filter.caseless && window.lowered.size() != window.text.size())) return false;
  auto ids = index_->ids_.find(&filter);
  if (ids == index_->ids_.end()) return regex::candidate_lines(filter, window, out);
  const int which = filter.caseless ? 1 : 0;
  if (!index_->automata_[which].usable) return regex::candidate_lines(filter, window, out);
  if (!searched_[which]) search(filter.caseless);
  for (std::int32_t id : ids->second) {
    const auto& lines = lines_[static_cast<std::size_t>(id)];
    out.insert(out.end(), lines.begin(), lines.end());
  }
  if ((filter.non_ascii || filter.caseless) && window.has_non_ascii) lines_with_non_ascii(window.text, out);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

}  // namespace kestrane::regex
