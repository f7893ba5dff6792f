#pragma once
// The "regex" engine: rule patterns in the packs' JavaScript-like dialect, translated
// for PCRE2 and run line by line over the candidate files (scan.hpp).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One of the program's own fixed expressions (PCRE2 syntax, the options every expression
// shares), for searches that need to know where a match lies. Thread-safe.
class Expression {
 public:
  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    bool group1 = false;  // whether the first capture group took part
  };
  Expression();
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  // The error is the engine's message.
  static std::expected<Expression, std::string> compile(std::string_view pcre2_syntax);
  // The first match at or after `offset` in `text`, which must be valid UTF-8 (and
  // `offset` on a character boundary): it is not checked again, so that counting every
  // match of a large text stays linear.
  std::optional<Match> find(std::string_view text, std::size_t offset = 0) const;

 private:
  struct Code;
  std::unique_ptr<Code> code_;
};

// True when at least one glob matches the whole path; an empty list gives false.
bool glob_matches(std::string_view path, const std::vector<std::string>& globs);

// The trimmed line cut to at most 90 UTF-16 code units.
std::string make_snippet(std::string_view line);

}  // namespace kestrane::regex
