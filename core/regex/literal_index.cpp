#include "core/regex/literal_index.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

namespace kestrane::regex {
namespace {

constexpr std::size_t kAlphabet = 128;  // literals are ASCII; any other byte leads to the start
// Beyond this many states the table would no longer stay in the processor's cache, which
// the walk depends on.
constexpr std::size_t kMaxStates = 1 << 15;
constexpr std::int32_t kNone = -1;

// The start of the line holding `offset`.
std::size_t line_start(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  const void* nl = memrchr(text.data(), '\n', offset);
  return nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
}

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// One kind's Aho-Corasick automaton over ASCII: every transition filled in, and each
// state's literals including those that end its text (reached by failure links).
struct Automaton {
  std::vector<std::int32_t> next;  // state * kAlphabet + byte -> state
  std::vector<std::vector<std::int32_t>> reports;
  bool used[kAlphabet] = {};  // bytes that occur in a literal

  std::int32_t step(std::int32_t state, unsigned char c) const {
    return c < kAlphabet ? next[static_cast<std::size_t>(state) * kAlphabet + c] : 0;
  }
};

// False when a literal is not ASCII or the states are too many.
bool build_automaton(const std::vector<std::pair<std::string, std::int32_t>>& literals, Automaton& a) {
  for (const auto& [literal, id] : literals)
    if (std::ranges::any_of(literal, [](unsigned char c) { return c >= kAlphabet; })) return false;
  // The trie, with each state's own literals.
  a.reports.assign(1, {});
  a.next.assign(kAlphabet, kNone);
  for (const auto& [literal, id] : literals) {
    std::int32_t state = 0;
    for (unsigned char c : literal) {
      a.used[c] = true;
      const std::size_t at = static_cast<std::size_t>(state) * kAlphabet + c;
      if (a.next[at] < 0) {
        a.next[at] = static_cast<std::int32_t>(a.reports.size());
        a.reports.emplace_back();
        a.next.resize(a.next.size() + kAlphabet, kNone);
        if (a.reports.size() > kMaxStates) return false;
      }
      state = a.next[at];
    }
    a.reports[static_cast<std::size_t>(state)].push_back(id);
  }
  // Breadth first: failure links complete the transitions, and each state also reports
  // what its failure state reports (the literals that end its text).
  std::vector<std::int32_t> fail(a.reports.size(), 0);
  std::deque<std::int32_t> queue;
  for (std::size_t c = 0; c < kAlphabet; ++c) {
    std::int32_t& to = a.next[c];
    if (to < 0) to = 0;
    else queue.push_back(to);
  }
  while (!queue.empty()) {
    const auto state = static_cast<std::size_t>(queue.front());
    queue.pop_front();
    const auto failure = static_cast<std::size_t>(fail[state]);
    const auto inherited = a.reports[failure];
    a.reports[state].insert(a.reports[state].end(), inherited.begin(), inherited.end());
    for (std::size_t c = 0; c < kAlphabet; ++c) {
      std::int32_t& to = a.next[state * kAlphabet + c];
      const std::int32_t via_fail = a.next[failure * kAlphabet + c];
      if (to < 0) {
        to = via_fail;
      } else {
        fail[static_cast<std::size_t>(to)] = via_fail;
        queue.push_back(to);
      }
    }
  }
  return true;
}

}  // namespace

bool LiteralIndex::build(const std::vector<std::pair<std::string, std::int32_t>> (&by_case)[2]) {
  Automaton kinds[2];
  for (int k = 0; k < 2; ++k)
    if (!build_automaton(by_case[k], kinds[k])) return false;
  // The caseless automaton reads each byte lower-cased. Bytes that no literal of either
  // kind holds share column 0 and lead both automata back to their start.
  const auto folded = [](unsigned char b) { return lower(b); };
  std::map<std::pair<int, int>, std::uint8_t> columns{{{-1, -1}, 0}};
  std::array<std::pair<int, int>, 256> pair_of{};
  for (std::size_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const int sensitive = byte < kAlphabet && kinds[0].used[byte] ? byte : -1;
    const int caseless = byte < kAlphabet && kinds[1].used[folded(byte)] ? folded(byte) : -1;
    pair_of[b] = {sensitive, caseless};
    auto [it, added] = columns.try_emplace(pair_of[b], static_cast<std::uint8_t>(columns.size()));
    classes_[b] = it->second;
  }
  width_ = columns.size();
  std::vector<std::pair<int, int>> column_bytes(width_);
  for (const auto& [bytes, column] : columns) column_bytes[column] = bytes;

  // The pairs reachable from the start, breadth first, with their transitions.
  std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> id_of{{{0, 0}, 0}};
  std::vector<std::pair<std::int32_t, std::int32_t>> states{{0, 0}};
  std::vector<std::uint32_t> to;  // state * width_ + column -> state
  for (std::size_t s = 0; s < states.size(); ++s) {
    const auto [a, b] = states[s];
    for (std::size_t c = 0; c < width_; ++c) {
      const auto [sensitive, caseless] = column_bytes[c];
      const std::pair<std::int32_t, std::int32_t> target{
          sensitive < 0 ? 0 : kinds[0].step(a, static_cast<unsigned char>(sensitive)),
          caseless < 0 ? 0 : kinds[1].step(b, static_cast<unsigned char>(caseless))};
      auto [it, added] = id_of.try_emplace(target, static_cast<std::uint32_t>(states.size()));
      if (added) {
        if (states.size() >= kMaxStates) return false;
        states.push_back(target);
      }
      to.push_back(it->second);
    }
  }

  // Renumbered: the states that report after those that do not.
  const auto reports = [&](std::size_t s) {
    return !kinds[0].reports[static_cast<std::size_t>(states[s].first)].empty() ||
           !kinds[1].reports[static_cast<std::size_t>(states[s].second)].empty();
  };
  std::vector<std::uint32_t> renumbered(states.size());
  std::uint32_t count = 0;
  for (std::size_t s = 0; s < states.size(); ++s)
    if (!reports(s)) renumbered[s] = count++;
  reporting_ = static_cast<std::uint32_t>(count * width_);
  for (std::size_t s = 0; s < states.size(); ++s) {
    if (!reports(s)) continue;
    renumbered[s] = count++;
    first_.push_back(static_cast<std::int32_t>(outputs_.size()));
    for (const auto* kind_reports : {&kinds[0].reports[static_cast<std::size_t>(states[s].first)],
                                     &kinds[1].reports[static_cast<std::size_t>(states[s].second)]})
      outputs_.insert(outputs_.end(), kind_reports->begin(), kind_reports->end());
    outputs_.push_back(kNone);
  }
  table_.assign(states.size() * width_, 0);
  for (std::size_t s = 0; s < states.size(); ++s)
    for (std::size_t c = 0; c < width_; ++c)
      table_[renumbered[s] * width_ + c] = static_cast<std::uint32_t>(renumbered[to[s * width_ + c]] * width_);
  start_ = static_cast<std::uint32_t>(renumbered[0] * width_);
  return true;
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
        longest_ = std::max(longest_, literal.size());
      }
      ids.push_back(it->second);
    }
  }
  literal_count_ = known.size();
  usable_ = build(by_case);
}

void LiteralIndex::Window::report(Stream& stream, std::uint32_t row, std::size_t end) {
  const LiteralIndex& index = *index_;
  const std::string_view hay = window_->text;
  const std::size_t state = (row - index.reporting_) / index.width_;
  for (auto k = static_cast<std::size_t>(index.first_[state]); index.outputs_[k] >= 0; ++k) {
    const auto id = static_cast<std::size_t>(index.outputs_[k]);
    std::size_t start;
    if (index.spans_lines_[id]) {
      // Rarely a literal holds a line feed: its line is the one where it starts.
      start = line_start(hay, end + 1 - index.lengths_[id]);
    } else {
      // The line is found from the stream's previous report on: one backwards search per
      // report over text not searched before.
      if (end > stream.known) {
        const void* nl = memrchr(hay.data() + stream.known, '\n', end - stream.known);
        if (nl != nullptr) stream.line = static_cast<std::size_t>(static_cast<const char*>(nl) - hay.data()) + 1;
        stream.known = end;
      }
      start = stream.line;
    }
    std::size_t& last = stream.last[id];
    if (last != start) {
      lines_[id].push_back(start);
      last = start;
    }
  }
}

void LiteralIndex::Window::search() {
  searched_ = true;
  const LiteralIndex& index = *index_;
  lines_.resize(index.literal_count_);
  for (auto& lines : lines_) lines.clear();
  const std::string_view hay = window_->text;
  const auto* text = reinterpret_cast<const unsigned char*>(hay.data());
  const std::uint32_t* table = index.table_.data();
  const std::uint8_t* classes = index.classes_.data();
  const std::uint32_t reporting = index.reporting_;
  // The walk is one chain of dependent loads, so a short window is walked as one stream
  // and a longer one as several parts of equal length, walked side by side. A stream
  // reports the literals that end in its part; it starts its walk the longest literal's
  // length before that, so that it knows the literals that begin in the part before. A
  // line cut between two parts may be reported by both; the lines are made distinct
  // when they are asked for.
  std::array<std::size_t, kStreams + 1> bounds{};
  bounds[kStreams] = hay.size();
  for (std::size_t k = 1; k < kStreams; ++k)
    bounds[k] = hay.size() < kStreamBytes ? hay.size() : hay.size() / kStreams * k;
  // Rows as full-width offsets, so that a step adds the column without widening it first.
  std::array<std::size_t, kStreams> rows;
  std::array<const unsigned char*, kStreams> at;
  for (std::size_t k = 0; k < kStreams; ++k) {
    Stream& stream = streams_[k];
    stream.known = bounds[k];
    stream.line = line_start(hay, bounds[k]);
    stream.last.assign(index.literal_count_, static_cast<std::size_t>(-1));
    std::size_t row = index.start_;
    const std::size_t lead = k == 0 || bounds[k] == bounds[k + 1] ? 0 : std::min(bounds[k], index.longest_);
    for (std::size_t i = bounds[k] - lead; i < bounds[k]; ++i) row = table[row + classes[text[i]]];
    rows[k] = row;
    at[k] = text + bounds[k];
  }
  std::size_t together = SIZE_MAX;
  for (std::size_t k = 0; k < kStreams; ++k) together = std::min(together, bounds[k + 1] - bounds[k]);
  for (std::size_t step = 0; step < together; ++step)
    for (std::size_t k = 0; k < kStreams; ++k) {
      rows[k] = table[rows[k] + classes[at[k][step]]];
      if (rows[k] >= reporting) [[unlikely]]
        report(streams_[k], static_cast<std::uint32_t>(rows[k]), bounds[k] + step);
    }
  for (std::size_t k = 0; k < kStreams; ++k) {
    std::size_t row = rows[k];
    for (std::size_t i = bounds[k] + together; i < bounds[k + 1]; ++i) {
      row = table[row + classes[text[i]]];
      if (row >= reporting) [[unlikely]]
        report(streams_[k], static_cast<std::uint32_t>(row), i);
    }
  }
}

bool LiteralIndex::Window::candidate_lines(const Prefilter& filter, std::vector<std::size_t>& out) {
  out.clear();
  const LineWindow& window = *window_;
  if (!filter.usable || (filter.caseless && window.text.size() > kMaxLoweredBytes)) return false;
  auto ids = index_->ids_.find(&filter);
  if (ids == index_->ids_.end() || !index_->usable_) return regex::candidate_lines(filter, window, out);
  if (!searched_) search();
  // The streams' lines of a literal are each ascending; the sort below merges them.
  for (std::int32_t id : ids->second) {
    const auto& lines = lines_[static_cast<std::size_t>(id)];
    out.insert(out.end(), lines.begin(), lines.end());
  }
  if ((filter.non_ascii || filter.caseless) && window.has_non_ascii) {
    if (!non_ascii_found_) {
      non_ascii_found_ = true;
      non_ascii_.clear();
      lines_with_non_ascii(window.text, non_ascii_);
    }
    out.insert(out.end(), non_ascii_.begin(), non_ascii_.end());
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

}  // namespace kestrane::regex
