#pragma once
// The "regex" engine: rule patterns in the packs' JavaScript-like dialect, translated
// for PCRE2 and run line by line over the candidate files.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/gate/candidates.hpp"
#include "core/gate/content.hpp"
#include "core/rules/pattern.hpp"
#include "core/rules/violation.hpp"

namespace kestrane::regex {

// The dialect-to-PCRE2 rewrite of a pattern (flags decide whether shorthand classes
// become ASCII sets). Exposed for tests.
std::string translate_pattern(std::string_view pattern, std::string_view flags);

enum class LineMatch : unsigned char { No, Yes, GaveUp };

// A compiled rule pattern. Compiled once, shared read-only; matching is thread-safe.
class CompiledPattern {
 public:
  CompiledPattern();
  ~CompiledPattern();
  CompiledPattern(CompiledPattern&&) noexcept;
  CompiledPattern& operator=(CompiledPattern&&) noexcept;
  // True when the expression matches anywhere in `line` (valid UTF-8). A match that
  // exceeds the backtracking limit or the work allowance of a line that long
  // (core/regex/budget.hpp) counts as no match.
  bool matches(std::string_view line) const;
  // As `matches`, for text the caller has already validated as UTF-8.
  bool matches_valid_utf8(std::string_view line) const;
  // As `matches_valid_utf8`, telling a match given up for want of work allowance apart.
  LineMatch match_line(std::string_view line) const;

  struct Impl;
  const Impl* impl() const { return impl_.get(); }

 private:
  friend std::expected<CompiledPattern, std::string> compile_rule_pattern(std::string_view, std::string_view);
  std::unique_ptr<Impl> impl_;
};

// Errors are the engine's own text (shown after "kestrane: bad regex: ").
std::expected<CompiledPattern, std::string> compile_rule_pattern(std::string_view pattern, std::string_view flags);

// True when at least one glob matches the whole path; an empty list gives false.
bool glob_matches(std::string_view path, const std::vector<std::string>& globs);

// The trimmed line cut to at most 90 UTF-16 code units.
std::string make_snippet(std::string_view line);

// Runs the rules over the candidates. Never fails. Lines a rule gave up on for want of
// work allowance count as no match and add a warning to `notes` (one per rule and
// file), as does a file whose allowance ran out before every rule had read it whole.
std::vector<Violation> run_regex_rules(const std::vector<rules::Pattern>& rules,
                                       const std::vector<std::string>& candidates, CandidateMode mode,
                                       ContentSource& content, std::vector<std::string>& notes);

}  // namespace kestrane::regex
