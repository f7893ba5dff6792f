#pragma once
// PCRE2 plumbing shared by the engine's source files.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <mutex>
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
  CodePtr code;
  Prefilter prefilter;

  // Machine code is made the first time the rule is matched: most rules of a run never
  // get past their file globs and prefilters, and generating it for every rule was most
  // of a gate run's start. The answers are the interpreter's either way.
  const pcre2_code* code_to_match() const {
    std::call_once(jit_once_, [this] { (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE); });
    return code.get();
  }

  // `line` is valid UTF-8.
  LineMatch match(std::string_view line, std::uint64_t allowance, std::uint64_t& spent) const {
    return pcre_match_counted(code_to_match(), line, PCRE2_NO_UTF_CHECK, allowance, spent);
  }

 private:
  mutable std::once_flag jit_once_;
};

// Compiles PCRE2 syntax with the options every expression of the program shares (UTF,
// UCP, `$` only at the very end, LF as the only newline) plus `extra_options`, and
// JIT-compiles it when asked and the platform can. The error is the engine's message.
std::expected<CodePtr, std::string> compile_pcre(std::string_view pattern, std::uint32_t extra_options, bool jit);

// True on a match anywhere in `subject`. Hitting the backtracking limit (or any other
// resource limit) is no match. `options` may add PCRE2_NO_UTF_CHECK.
bool pcre_matches(const pcre2_code* code, std::string_view subject, std::uint32_t options);

}  // namespace kestrane::regex
