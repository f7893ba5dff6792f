#pragma once
// PCRE2 plumbing shared by the engine's source files.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/regex/engine.hpp"
#include "core/regex/prefilter.hpp"

namespace kestrane::regex {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

// As `pcre_matches`, for code compiled with PCRE2_AUTO_CALLOUT: the work is counted (see
// core/regex/budget.hpp) and added to `spent`; a match that would spend more than
// `allowance` stops and gives `GaveUp`.
LineMatch pcre_match_counted(const pcre2_code* code, std::string_view subject, std::uint32_t options,
                             std::uint64_t allowance, std::uint64_t& spent);

struct CompiledPattern::Impl {
  CodePtr code;  // interpreted
  Prefilter prefilter;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { pcre2_code_free(jit_.load(std::memory_order_acquire)); }

  // Machine code is made for a rule once it has been matched against enough lines to pay
  // for it: most rules of a commit's run never get past their globs and prefilters or
  // see a handful of lines, and generating it for every rule was most of a gate run's
  // start. It is made on a copy and published whole, as other threads may be matching.
  static constexpr std::uint32_t kJitAfterMatches = 64;
  const pcre2_code* code_to_match() const {
    if (const pcre2_code* jitted = jit_.load(std::memory_order_acquire)) return jitted;
    if (uses_.fetch_add(1, std::memory_order_relaxed) + 1 == kJitAfterMatches) make_jit();
    return code.get();
  }

  // `line` is valid UTF-8.
  LineMatch match(std::string_view line, std::uint64_t allowance, std::uint64_t& spent) const {
    return pcre_match_counted(code_to_match(), line, PCRE2_NO_UTF_CHECK, allowance, spent);
  }

 private:
  void make_jit() const {
    pcre2_code* copy = pcre2_code_copy(code.get());
    if (copy == nullptr) return;
    if (pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE) != 0) {
      pcre2_code_free(copy);  // the interpreter carries on
      return;
    }
    jit_.store(copy, std::memory_order_release);
  }

  mutable std::atomic<std::uint32_t> uses_{0};
  mutable std::atomic<pcre2_code*> jit_{nullptr};
};

// Compiles PCRE2 syntax with the options every expression of the program shares (UTF,
// UCP, `$` only at the very end, LF as the only newline) plus `extra_options`, and
// JIT-compiles it when asked and the platform can. The error is the engine's message.
std::expected<CodePtr, std::string> compile_pcre(std::string_view pattern, std::uint32_t extra_options, bool jit);

// True on a match anywhere in `subject`. Hitting the backtracking limit (or any other
// resource limit) is no match. `options` may add PCRE2_NO_UTF_CHECK.
bool pcre_matches(const pcre2_code* code, std::string_view subject, std::uint32_t options);

}  // namespace kestrane::regex
