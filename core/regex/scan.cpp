// The gate's inner loop: every selected rule against every line of every candidate.
// Files are scanned on a few worker threads; each file's hits go into its own slot and
// the violations are assembled afterwards in the fixed order, so the result does not
// depend on scheduling.
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "core/regex/compiled.hpp"
#include "core/regex/translate.hpp"
#include "core/util/text.hpp"

namespace kestrane::regex {
namespace {

constexpr unsigned kMaxWorkers = 4;
// Above this size a file is not lower-cased for the caseless prefilters; their rules
// then try every line instead.
constexpr std::size_t kMaxLoweredSize = 16 * 1024 * 1024;

// Each distinct glob of the run, compiled once; a glob that does not compile matches
// nothing, as when compiled for every test.
class GlobTable {
 public:
  std::vector<std::size_t> add(const std::optional<std::vector<std::string>>& globs) {
    std::vector<std::size_t> ids;
    if (!globs) return ids;
    for (const auto& glob : *globs) {
      auto [it, inserted] = index_.try_emplace(glob, codes_.size());
      if (inserted) {
        auto code = compile_pcre(translate_glob(glob), 0, true);
        codes_.push_back(code ? std::move(*code) : nullptr);
      }
      ids.push_back(it->second);
    }
    return ids;
  }
  std::size_t size() const { return codes_.size(); }
  bool matches(std::size_t id, std::string_view path) const { return codes_[id] && pcre_matches(codes_[id].get(), path, 0); }

 private:
  std::map<std::string, std::size_t> index_;
  std::vector<CodePtr> codes_;
};

struct SelectedRule {
  const rules::Pattern* rule;
  CompiledPattern compiled;
  std::vector<std::size_t> include;
  std::vector<std::size_t> exclude;
};

struct Hit {
  std::uint32_t line;
  std::string text;
};

struct RuleHits {
  std::size_t rule;
  std::vector<Hit> hits;
};

using FileHits = std::vector<RuleHits>;

class FileScanner {
 public:
  FileScanner(const std::vector<SelectedRule>& rules, const GlobTable& globs) : rules_(rules), globs_(globs) {}

  FileHits scan(const std::string& path, ContentSource& content) {
    FileHits found;
    std::optional<std::string> bytes = content.read(path);
    if (!bytes) return found;
    LineIndex lines = index_lines(*bytes);
    if (lines.has_non_ascii && !util::is_valid_utf8(*bytes)) {
      // Undecodable bytes must not hide the rest of the file: they read as U+FFFD,
      // and valid lines keep their exact bytes (and so their line hashes).
      *bytes = util::lossy_utf8(*bytes);
      lines = index_lines(*bytes);
    }

    glob_state_.assign(globs_.size(), GlobState::Unknown);
    bool lowered = false;
    for (std::size_t r = 0; r < rules_.size(); ++r) {
      const SelectedRule& rule = rules_[r];
      if (!rule.include.empty() && !any_glob(rule.include, path)) continue;
      if (any_glob(rule.exclude, path)) continue;
      const Prefilter& filter = rule.compiled.impl()->prefilter;
      if (filter.usable && filter.caseless && !lowered) {
        lowered = true;
        lower_into(lines);
      }
      candidate_lines(filter, lines, candidates_);
      RuleHits rule_hits{r, {}};
      for (std::uint32_t index : candidates_) {
        std::string_view line = lines.line(index);
        if (rule.compiled.matches_valid_utf8(line)) rule_hits.hits.push_back(Hit{index + 1, std::string(line)});
      }
      if (!rule_hits.hits.empty()) found.push_back(std::move(rule_hits));
    }
    return found;
  }

 private:
  enum class GlobState : unsigned char { Unknown, Yes, No };

  bool any_glob(const std::vector<std::size_t>& ids, const std::string& path) {
    for (std::size_t id : ids) {
      GlobState& state = glob_state_[id];
      if (state == GlobState::Unknown) state = globs_.matches(id, path) ? GlobState::Yes : GlobState::No;
      if (state == GlobState::Yes) return true;
    }
    return false;
  }

  void lower_into(LineIndex& lines) {
    if (lines.text.size() > kMaxLoweredSize) return;
    lowered_.assign(lines.text);
    for (char& c : lowered_)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lines.lowered = lowered_;
  }

  const std::vector<SelectedRule>& rules_;
  const GlobTable& globs_;
  std::vector<GlobState> glob_state_;
  std::vector<std::uint32_t> candidates_;
  std::string lowered_;
};

std::vector<SelectedRule> select_rules(const std::vector<rules::Pattern>& rules, CandidateMode mode, GlobTable& globs) {
  std::vector<SelectedRule> selected;
  for (const auto& rule : rules) {
    // One file can never reach a spread threshold.
    if (mode == CandidateMode::File && rule.minFiles && *rule.minFiles >= 2) continue;
    auto compiled = compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
    if (!compiled) continue;
    std::vector<std::size_t> include;
    if (rule.includeGlobs && !rule.includeGlobs->empty()) include = globs.add(rule.includeGlobs);
    selected.push_back(SelectedRule{&rule, std::move(*compiled), std::move(include), globs.add(rule.excludeGlobs)});
  }
  return selected;
}

// Distinct paths in first-seen order: a repeated path would only replace its own hits.
std::vector<std::string> distinct_paths(const std::vector<std::string>& candidates) {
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

std::vector<FileHits> scan_files(const std::vector<std::string>& paths, const std::vector<SelectedRule>& rules,
                                 const GlobTable& globs, ContentSource& content) {
  std::vector<FileHits> results(paths.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    FileScanner scanner(rules, globs);
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < paths.size();) {
      try {
        results[i] = scanner.scan(paths[i], content);
      } catch (...) {
        results[i].clear();  // out of memory on one file: it contributes nothing
      }
    }
  };
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, paths.size()));
  std::vector<std::jthread> threads;
  try {
    for (unsigned k = 1; k < workers; ++k) threads.emplace_back(work);
  } catch (...) {
    // Fewer threads than hoped; the ones that started and this one share the work.
  }
  work();
  threads.clear();
  return results;
}

}  // namespace

std::vector<Violation> run_regex_rules(const std::vector<rules::Pattern>& rules,
                                       const std::vector<std::string>& candidates, CandidateMode mode,
                                       ContentSource& content) {
  GlobTable globs;
  const std::vector<SelectedRule> selected = select_rules(rules, mode, globs);
  if (selected.empty()) return {};
  const std::vector<std::string> paths = distinct_paths(candidates);
  std::vector<FileHits> results = scan_files(paths, selected, globs, content);

  // Per rule: the files with hits, in byte order of their paths.
  std::vector<std::vector<std::size_t>> files_of_rule(selected.size());
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
  for (std::size_t file : order)
    for (const auto& rule_hits : results[file]) files_of_rule[rule_hits.rule].push_back(file);

  std::vector<Violation> violations;
  for (std::size_t r = 0; r < selected.size(); ++r) {
    const rules::Pattern& rule = *selected[r].rule;
    if (files_of_rule[r].size() < rule.minFiles.value_or(1)) continue;
    for (std::size_t file : files_of_rule[r]) {
      auto it = std::ranges::find(results[file], r, &RuleHits::rule);
      for (auto& hit : it->hits) {
        Violation v;
        v.ruleId = rule.id;
        v.severity = rule.severity;
        v.category = rule.category.value_or("");
        v.file = paths[file];
        v.snippet = make_snippet(hit.text);
        v.lineText = std::move(hit.text);
        v.resolution = rule.resolution;
        v.engine = "regex";
        v.line = hit.line;
        violations.push_back(std::move(v));
      }
    }
  }
  return violations;
}

}  // namespace kestrane::regex
