// Every rule against every line of every candidate. Files are scanned on a few worker threads; each file's hits go into
// its own slot and the violations are assembled afterwards in the fixed order, so the result does not depend on
// scheduling. A file streams through in windows of whole lines; the work allowances (core/regex/budget.hpp) are charged
// per line and per file, and depend only on the file's content, never on timing.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "core/regex/scan.hpp"

#include "core/regex/budget.hpp"
#include "core/regex/compiled.hpp"
#include "core/regex/literal_index.hpp"
#include "core/regex/run_budget.hpp"
#include "core/regex/translate.hpp"
#include "core/regex/windows.hpp"
#include "core/util/text.hpp"

namespace kestrane::regex {
namespace {

constexpr unsigned kMaxWorkers = 4;
// A file is scanned a window of about this many bytes at a time (plus its longest line).
constexpr std::size_t kWindowBytes = 1024 * 1024;

// Each distinct glob of the run, compiled once; a glob that does not compile matches
// nothing, as when compiled for every test. Machine code pays for itself only over many
// paths; a commit's few are matched by the interpreter.
class GlobTable {
 public:
  explicit GlobTable(bool jit) : jit_(jit) {}
  std::vector<std::size_t> add(const std::vector<std::string>& globs) {
    std::vector<std::size_t> ids;
    for (const auto& glob : globs) {
      auto [it, inserted] = index_.try_emplace(glob, codes_.size());
      if (inserted) {
        const std::string pattern = translate_glob(glob);
        auto code = compile_pcre(pattern, 0, jit_);
        codes_.push_back(code ? std::move(*code) : nullptr);
        filters_.push_back(derive_prefilter(pattern, false));
      }
      ids.push_back(it->second);
    }
    return ids;
  }
  std::size_t size() const { return codes_.size(); }
  bool matches(std::size_t id, std::string_view path) const {
    return codes_[id] && may_match(filters_[id], path) && pcre_matches(codes_[id].get(), path, 0);
  }

 private:
  // Whether `path` can match a glob with this prefilter: most paths hold none of a glob's
  // literals ("tests/", ".stories."), and looking for them costs a fraction of a match,
  // of which a full scan makes one per file and glob.
  static bool may_match(const Prefilter& filter, std::string_view path) {
    if (!filter.usable || (filter.non_ascii && holds_non_ascii(path))) return true;
    return std::ranges::any_of(
        filter.literals, [&](const std::string& literal) { return path.find(literal) != std::string_view::npos; });
  }

  bool jit_;
  std::map<std::string, std::size_t> index_;
  std::vector<CodePtr> codes_;
  std::vector<Prefilter> filters_;
};

// Paths above which set-up that pays off path by path is made: the globs' machine code
// and the literal index.
constexpr std::size_t kManyPaths = 64;
// Up to this many files are scanned on the calling thread alone.
constexpr std::size_t kFewPaths = 16;

struct SelectedRule {
  const ScanRule* rule;
  const CompiledPattern* compiled;
  std::vector<std::size_t> include;
  std::vector<std::size_t> exclude;
  // Runs of empty lines (files of blank lines) are decided once.
  bool matches_empty_line;
};

struct Hit {
  std::uint32_t line;
  std::string text;
};

struct RuleHits {
  std::size_t rule;
  std::vector<Hit> hits;
};

// Lines on which a rule ran out of work allowance, counted as no match.
struct GaveUp {
  std::size_t rule;
  std::uint32_t first_line;
  std::size_t lines;
};

struct FileResult {
  std::vector<RuleHits> hits;
  std::vector<GaveUp> gave_up;
  // Set when the file's allowance ran out: the line and rule where matching stopped.
  std::optional<std::pair<std::uint32_t, std::size_t>> stopped;
  std::uint64_t spent = 0;
  std::uint64_t bytes = 0;  // read
};

class FileScanner {
 public:
  FileScanner(const std::vector<SelectedRule>& rules, const GlobTable& globs, const LiteralIndex* literals)
      : rules_(rules), globs_(globs), literals_(literals) {
    if (literals_ != nullptr) found_.emplace(*literals_);
  }

  FileResult scan(const std::string& path, util::TextSource& content) {
    result_ = FileResult{};
    spent_ = 0;
    next_line_ = 1;
    glob_state_.assign(globs_.size(), GlobState::Unknown);
    applicable_.clear();
    for (std::size_t r = 0; r < rules_.size(); ++r) {
      const SelectedRule& rule = rules_[r];
      if (!rule.include.empty() && !any_glob(rule.include, path)) continue;
      if (any_glob(rule.exclude, path)) continue;
      applicable_.push_back(r);
    }
    if (applicable_.empty()) return {};
    slot_.assign(rules_.size(), kNoSlot);

    WindowCutter cutter(kWindowBytes,
                        [&](std::string_view text, std::size_t end, bool last) { window(text, end, last); });
    if (!content.read_blocks(path, [&](std::string_view block) { cutter.feed(block); })) return {};
    cutter.finish();
    result_.spent = spent_;
    return std::move(result_);
  }

 private:
  enum class GlobState : unsigned char { Unknown, Yes, No };
  static constexpr std::size_t kNoSlot = SIZE_MAX;

  bool any_glob(const std::vector<std::size_t>& ids, const std::string& path) {
    for (std::size_t id : ids) {
      GlobState& state = glob_state_[id];
      if (state == GlobState::Unknown) state = globs_.matches(id, path) ? GlobState::Yes : GlobState::No;
      if (state == GlobState::Yes) return true;
    }
    return false;
  }

  void window(std::string_view text, std::size_t end, bool last) {
    result_.bytes = end;
    const std::uint32_t first_line = next_line_;
    if (result_.stopped) {
      next_line_ += static_cast<std::uint32_t>(count_line_feeds(text));
      return;
    }
    LineWindow lines{text, {}, holds_non_ascii(text), {}, last};
    if (lines.has_non_ascii && !util::is_valid_utf8(text)) {
      // Undecodable bytes must not hide the rest of the file: they read as U+FFFD,
      // and valid lines keep their exact bytes (and so their line hashes). A line
      // feed is never part of a sequence, so each window can be decoded alone.
      decoded_ = util::lossy_utf8(text);
      lines.text = decoded_;
    }
    const std::size_t feeds = mark_lines(lines.text);
    next_line_ += static_cast<std::uint32_t>(lines.text.data() == text.data() ? feeds : count_line_feeds(text));
    allowance_ = file_allowance(end);
    // The index answers every rule's filter from one walk over the text: a filter none of
    // whose literals can occur gets no lines from it, as from may_pass, and caseless
    // filters need no lowered copy.
    const bool indexed = literals_ != nullptr && literals_->usable() && lines.text.size() <= kMaxLoweredBytes;
    if (found_) found_->reset(lines);
    if (!indexed) lines.bytes = bytes_in(lines.text);
    bool lowered = false;
    for (std::size_t r : applicable_) {
      const Prefilter& filter = rules_[r].compiled->impl()->prefilter;
      if (indexed) {
        if (!scan_rule(r, lines, first_line)) return;
        continue;
      }
      if (!may_pass(filter, lines)) continue;
      if (filter.usable && filter.caseless && !lowered) {
        lowered = true;
        lower_into(lines);
      }
      if (!scan_rule(r, lines, first_line)) return;
    }
  }

  // False once the file's allowance is spent.
  bool scan_rule(std::size_t r, const LineWindow& lines, std::uint32_t first_line) {
    const SelectedRule& rule = rules_[r];
    LineCursor cursor{lines.text, marks_, first_line, 0, first_line};
    const Prefilter& filter = rule.compiled->impl()->prefilter;
    if (found_ ? found_->candidate_lines(filter, candidates_) : candidate_lines(filter, lines, candidates_)) {
      for (std::size_t start : candidates_)
        if (!try_line(r, lines.line_at(start), cursor.line_of(start))) return false;
      return true;
    }
    // Every line: runs of empty lines are taken whole.
    const std::string_view text = lines.text;
    std::size_t pos = 0;
    std::uint32_t line = first_line;
    while (pos < text.size() || (pos == text.size() && lines.last)) {
      if (pos == text.size() || text[pos] == '\n') {
        const std::size_t run_end = skip_line_feeds(text, pos);
        // The run's empty lines, and the empty last line when the file ends here.
        const std::size_t empties = run_end - pos + (run_end == text.size() && lines.last ? 1 : 0);
        if (rule.matches_empty_line)
          for (std::size_t k = 0; k < empties; ++k) add_hit(r, line + static_cast<std::uint32_t>(k), {});
        line += static_cast<std::uint32_t>(empties);
        if (run_end == text.size()) break;
        pos = run_end;
        continue;
      }
      const std::string_view text_line = lines.line_at(pos);
      if (!try_line(r, text_line, line)) return false;
      pos += text_line.size() + 1;
      ++line;
    }
    return true;
  }

  // Every kMarkBytes of a window, the line feeds before that offset; returns them all.
  // Each rule's cursor starts again at the window's start, and most rules' first
  // candidate lies far into it.
  static constexpr std::size_t kMarkBytes = 256;
  std::size_t mark_lines(std::string_view text) {
    marks_.clear();
    std::size_t feeds = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += kMarkBytes) {
      marks_.push_back(feeds);
      feeds += count_line_feeds(text.substr(pos, kMarkBytes));
    }
    return feeds;
  }

  // Line numbers of ascending offsets, counted from the last one asked or the mark
  // before the offset, whichever is nearer.
  struct LineCursor {
    std::string_view text;
    const std::vector<std::size_t>& marks;
    std::uint32_t first_line;
    std::size_t pos;
    std::uint32_t line;
    std::uint32_t line_of(std::size_t offset) {
      const std::size_t mark = offset / kMarkBytes;
      if (mark < marks.size() && mark * kMarkBytes > pos) {
        pos = mark * kMarkBytes;
        line = first_line + static_cast<std::uint32_t>(marks[mark]);
      }
      line += static_cast<std::uint32_t>(count_line_feeds(text.substr(pos, offset - pos)));
      pos = offset;
      return line;
    }
  };

  // Matches one line within what is left of the file's allowance. False once that is spent.
  bool try_line(std::size_t r, std::string_view text, std::uint32_t line) {
    const std::uint64_t own = line_allowance(text.size());
    const std::uint64_t left = allowance_ > spent_ ? allowance_ - spent_ : 0;
    const LineMatch outcome = rules_[r].compiled->impl()->match(text, std::min(own, left), spent_);
    if (outcome == LineMatch::Yes) add_hit(r, line, text);
    if (outcome != LineMatch::GaveUp) return true;
    if (left < own) {
      result_.stopped = {line, r};
      return false;
    }
    auto it = std::ranges::find(result_.gave_up, r, &GaveUp::rule);
    if (it == result_.gave_up.end()) result_.gave_up.push_back(GaveUp{r, line, 1});
    else ++it->lines;
    return true;
  }

  void add_hit(std::size_t r, std::uint32_t line, std::string_view text) {
    if (slot_[r] == kNoSlot) {
      slot_[r] = result_.hits.size();
      result_.hits.push_back(RuleHits{r, {}});
    }
    result_.hits[slot_[r]].hits.push_back(Hit{line, std::string(text)});
  }

  void lower_into(LineWindow& lines) {
    if (lines.text.size() > kMaxLoweredBytes) return;
    lowered_.assign(lines.text);
    for (char& c : lowered_)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lines.lowered = lowered_;
  }

  const std::vector<SelectedRule>& rules_;
  const GlobTable& globs_;
  const LiteralIndex* literals_;               // none: one memmem pass per literal
  std::optional<LiteralIndex::Window> found_;  // the current window's literals
  std::vector<GlobState> glob_state_;
  std::vector<std::size_t> applicable_;
  std::vector<std::size_t> slot_;
  std::vector<std::size_t> candidates_;
  std::vector<std::size_t> marks_;  // the current window's, see mark_lines
  std::string decoded_;
  std::string lowered_;
  FileResult result_;
  std::uint64_t spent_ = 0;
  std::uint64_t allowance_ = 0;
  std::uint32_t next_line_ = 1;
};

std::vector<SelectedRule> select_rules(const std::vector<ScanRule>& rules, GlobTable& globs) {
  std::vector<SelectedRule> selected;
  for (const auto& rule : rules) {
    if (!rule.compiled) continue;
    const bool empty = rule.compiled->match_line("") == LineMatch::Yes;
    selected.push_back(
        SelectedRule{&rule, rule.compiled.get(), globs.add(rule.include_globs), globs.add(rule.exclude_globs), empty});
  }
  return selected;
}

// Distinct paths in first-seen order: a repeated path would only replace its own hits.
std::vector<std::string> distinct_paths(const std::vector<std::string>& candidates) {
  // A full scan's listing comes sorted, and then holds no repeat next to its first.
  if (std::ranges::adjacent_find(candidates, std::ranges::greater_equal{}) == candidates.end()) return candidates;
  std::vector<std::string> paths;
  std::vector<std::string> seen(candidates);
  std::ranges::sort(seen);
  std::vector<bool> taken(seen.size(), false);
  for (const auto& path : candidates) {
    auto it = std::ranges::lower_bound(seen, path);
    std::size_t slot = static_cast<std::size_t>(it - seen.begin());
    if (taken[slot]) continue;
    taken[slot] = true;
    paths.push_back(path);
  }
  return paths;
}

struct ScanResults {
  std::vector<FileResult> files;
  std::size_t cut;  // files from here on were not (fully) scanned: the run's allowance ran out
};

ScanResults scan_files(const std::vector<std::string>& paths, const std::vector<SelectedRule>& rules,
                       const GlobTable& globs, const LiteralIndex* literals, util::TextSource& content) {
  std::vector<FileResult> results(paths.size());
  RunBudget budget(paths.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    FileScanner scanner(rules, globs, literals);
    for (std::size_t i; budget.open() && (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
      try {
        results[i] = scanner.scan(paths[i], content);
      } catch (...) {
        results[i] = FileResult{};  // out of memory on one file: it contributes nothing
      }
      budget.finished(i, results[i].spent, results[i].bytes);
    }
  };
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
  // A commit's few files take less time to scan than a thread takes to start.
  if (paths.size() <= kFewPaths) workers = 1;
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, paths.size()));
  std::vector<std::jthread> threads;
  try {
    for (unsigned k = 1; k < workers; ++k) threads.emplace_back(work);
  } catch (...) {
    // Fewer threads than hoped; the ones that started and this one share the work.
  }
  work();
  threads.clear();
  for (std::size_t i = budget.cut(); i < results.size(); ++i) results[i] = FileResult{};
  return ScanResults{std::move(results), budget.cut()};
}

std::string run_stopped_note(const std::vector<std::string>& paths, std::size_t cut) {
  constexpr std::size_t kNamed = 3;
  std::string unchecked;
  for (std::size_t i = cut; i < paths.size() && i < cut + kNamed; ++i) unchecked += (i > cut ? ", " : "") + paths[i];
  if (paths.size() - cut > kNamed) unchecked += " and " + std::to_string(paths.size() - cut - kNamed) + " more";
  return "regex rules stopped after " + std::to_string(cut) + " of " + std::to_string(paths.size()) +
         " files: the run used up its matching work allowance; unchecked: " + unchecked;
}

std::string gave_up_note(const std::string& rule, const std::string& path, const GaveUp& g) {
  const std::string first = std::to_string(g.first_line);
  if (g.lines == 1)
    return "rule " + rule + " gave up on line " + first + " of " + path +
           ": matching it needed more work than a line is allowed, so it counts as no match";
  return "rule " + rule + " gave up on " + std::to_string(g.lines) + " lines of " + path + " (the first is line " +
         first + "): matching them needed more work than a line is allowed, so they count as no match";
}

}  // namespace

std::vector<ScanHit> scan_candidates(const std::vector<ScanRule>& rules, const std::vector<std::string>& candidates,
                                     util::TextSource& content, std::vector<std::string>& notes) {
  const std::vector<std::string> paths = distinct_paths(candidates);
  GlobTable globs(paths.size() > kManyPaths);
  const std::vector<SelectedRule> selected = select_rules(rules, globs);
  if (selected.empty()) return {};
  // Over many files the literals are found in one pass per window; a commit's few files
  // are searched literal by literal, which needs no set-up.
  std::optional<LiteralIndex> literals;
  if (paths.size() > kManyPaths) {
    std::vector<const Prefilter*> filters;
    for (const auto& rule : selected) filters.push_back(&rule.compiled->impl()->prefilter);
    literals.emplace(filters);
  }
  ScanResults scanned = scan_files(paths, selected, globs, literals ? &*literals : nullptr, content);
  std::vector<FileResult>& results = scanned.files;

  // Per rule: the files with hits, in byte order of their paths.
  std::vector<std::vector<std::size_t>> files_of_rule(selected.size());
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!std::ranges::is_sorted(paths))
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
  for (std::size_t file : order)
    for (const auto& rule_hits : results[file].hits) files_of_rule[rule_hits.rule].push_back(file);

  std::vector<ScanHit> hits;
  for (std::size_t r = 0; r < selected.size(); ++r) {
    const std::size_t rule = static_cast<std::size_t>(selected[r].rule - rules.data());
    if (files_of_rule[r].size() < selected[r].rule->min_files) continue;
    for (std::size_t file : files_of_rule[r]) {
      auto it = std::ranges::find(results[file].hits, r, &RuleHits::rule);
      for (auto& hit : it->hits) hits.push_back(ScanHit{rule, paths[file], hit.line, std::move(hit.text)});
    }
  }

  // What was not fully checked is said, never silently dropped: per rule and file.
  for (std::size_t r = 0; r < selected.size(); ++r)
    for (std::size_t file : order)
      for (const GaveUp& g : results[file].gave_up)
        if (g.rule == r) notes.push_back(gave_up_note(selected[r].rule->id, paths[file], g));
  for (std::size_t file : order)
    if (const auto& stopped = results[file].stopped)
      notes.push_back("regex rules stopped on " + paths[file] + " at line " + std::to_string(stopped->first) +
                      " (rule " + selected[stopped->second].rule->id +
                      "): the file used up its matching work allowance; the rest of it is unchecked");
  if (scanned.cut < paths.size()) notes.push_back(run_stopped_note(paths, scanned.cut));
  return hits;
}

}  // namespace kestrane::regex
