// Compiling and matching single expressions: rule patterns, globs, snippets. The
// file-scanning loop lives in core/regex/scan.cpp.
#include "core/regex/engine.hpp"

#include <array>

#include "core/regex/budget.hpp"
#include "core/regex/compiled.hpp"
#include "core/regex/translate.hpp"
#include "core/util/text.hpp"
#include "core/util/try.hpp"

namespace kestrane::regex {
namespace {

constexpr std::uint32_t kMatchLimit = 1'000'000;
// Only reached when a JIT stack overflows and the interpreter takes over.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 16 * 1024 * 1024;
constexpr std::size_t kSnippetUnits = 90;

// The work count of the match in progress; see core/regex/budget.hpp.
struct WorkCount {
  std::uint64_t spent = 0;
  std::uint64_t allowance = UINT64_MAX;
  PCRE2_SIZE start = PCRE2_UNSET;
  PCRE2_SIZE last = 0;
};

// Called by PCRE2 before every item of a rule pattern: one unit for the step, plus the
// distance moved since the previous call, forwards or back.
int charge_work(pcre2_callout_block* block, void* data) {
  auto& count = *static_cast<WorkCount*>(data);
  if (block->start_match != count.start) {
    // A new start position: the scan that found it is linear and paid for once.
    count.start = block->start_match;
    count.last = block->start_match;
  }
  const PCRE2_SIZE at = block->current_position;
  count.spent += 1 + (at > count.last ? at - count.last : count.last - at);
  count.last = at;
  return count.spent > count.allowance ? PCRE2_ERROR_CALLOUT : 0;
}

// Per-thread match state: compiled code is shared read-only, this is not.
class MatchScratch {
 public:
  MatchScratch()
      : data_(pcre2_match_data_create(1, nullptr)),
        context_(pcre2_match_context_create(nullptr)),
        stack_(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr)) {
    if (context_ != nullptr) {
      pcre2_set_match_limit(context_, kMatchLimit);
      pcre2_set_heap_limit(context_, kHeapLimitKiB);
      pcre2_set_callout(context_, &charge_work, &count_);
      if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
  }
  ~MatchScratch() {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;

  bool ready() const { return data_ != nullptr && context_ != nullptr; }
  pcre2_match_data* data() { return data_; }
  pcre2_match_context* context() { return context_; }
  WorkCount& count() { return count_; }

 private:
  pcre2_match_data* data_;
  pcre2_match_context* context_;
  pcre2_jit_stack* stack_;
  WorkCount count_;
};

MatchScratch& scratch() {
  thread_local MatchScratch instance;
  return instance;
}

std::string error_text(int code, std::size_t offset) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  std::string message =
      length > 0 ? std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length))
                 : "error " + std::to_string(code);
  return message + " at offset " + std::to_string(offset);
}

int run_match(MatchScratch& state, const pcre2_code* code, std::string_view subject, std::uint32_t options) {
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
  int rc = pcre2_match(code, text, subject.size(), 0, options, state.data(), state.context());
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    // The interpreter goes on with the work count where the JIT left it.
    rc = pcre2_match(code, text, subject.size(), 0, options | PCRE2_NO_JIT, state.data(), state.context());
  }
  return rc;
}

}  // namespace

std::expected<CodePtr, std::string> compile_pcre(std::string_view pattern, std::uint32_t extra_options, bool jit) {
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  if (!context) return std::unexpected("out of memory while compiling the expression");
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // An empty pattern may come as a null view; PCRE2 wants a real pointer.
  const auto* text = reinterpret_cast<PCRE2_SPTR>(pattern.empty() ? "" : pattern.data());
  CodePtr code(pcre2_compile(text, pattern.size(), PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | extra_options, &error,
                             &offset, context.get()));
  if (!code) return std::unexpected(error_text(error, offset));
  // Without JIT the interpreter gives the same answers, only slower.
  if (jit) (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

bool pcre_matches(const pcre2_code* code, std::string_view subject, std::uint32_t options) {
  MatchScratch& state = scratch();
  if (!state.ready()) return false;
  state.count() = WorkCount{};
  return run_match(state, code, subject, options) >= 0;
}

LineMatch pcre_match_counted(const pcre2_code* code, std::string_view subject, std::uint32_t options,
                             std::uint64_t allowance, std::uint64_t& spent) {
  MatchScratch& state = scratch();
  if (!state.ready()) return LineMatch::No;
  state.count() = WorkCount{};
  state.count().allowance = allowance;
  const int rc = run_match(state, code, subject, options);
  spent += state.count().spent;
  if (rc == PCRE2_ERROR_CALLOUT) return LineMatch::GaveUp;
  return rc >= 0 ? LineMatch::Yes : LineMatch::No;
}

CompiledPattern::CompiledPattern() = default;
CompiledPattern::~CompiledPattern() = default;
CompiledPattern::CompiledPattern(CompiledPattern&&) noexcept = default;
CompiledPattern& CompiledPattern::operator=(CompiledPattern&&) noexcept = default;

bool CompiledPattern::matches(std::string_view line) const {
  // The one validity check PCRE2 would make; the counted match then skips it.
  return util::is_valid_utf8(line) && matches_valid_utf8(line);
}

bool CompiledPattern::matches_valid_utf8(std::string_view line) const { return match_line(line) == LineMatch::Yes; }

LineMatch CompiledPattern::match_line(std::string_view line) const {
  std::uint64_t spent = 0;
  return impl_ ? impl_->match(line, line_allowance(line.size()), spent) : LineMatch::No;
}

std::expected<CompiledPattern, std::string> compile_rule_pattern(std::string_view pattern, std::string_view flags) {
  // "g" and "y" are about iteration, which a per-line hit test never does.
  const auto has = [&](char flag) { return flags.find(flag) != std::string_view::npos; };
  std::uint32_t options = 0;
  if (has('i')) options |= PCRE2_CASELESS;
  if (has('m')) options |= PCRE2_MULTILINE;
  if (has('s')) options |= PCRE2_DOTALL;
  const std::string translated = translate_pattern(pattern, flags);
  // The callouts count the work of each match (core/regex/budget.hpp).
  KESTRANE_TRY_AS(code, compile_pcre(translated, options | PCRE2_AUTO_CALLOUT, false));
  CompiledPattern compiled;
  compiled.impl_ = std::make_unique<CompiledPattern::Impl>();
  compiled.impl_->code = std::move(*code);
  compiled.impl_->prefilter = derive_prefilter(translated, has('i'));
  return compiled;
}

struct Expression::Code {
  CodePtr code;
};

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

std::expected<Expression, std::string> Expression::compile(std::string_view pcre2_syntax) {
  KESTRANE_TRY_AS(code, compile_pcre(pcre2_syntax, 0, true));
  Expression expression;
  expression.code_ = std::make_unique<Code>(Code{std::move(*code)});
  return expression;
}

namespace {
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
}  // namespace

std::optional<Expression::Match> Expression::find(std::string_view text, std::size_t offset) const {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(4, nullptr));
  if (!code_ || !data || offset > text.size()) return std::nullopt;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
  const pcre2_code* code = code_->code.get();
  int rc = pcre2_match(code, subject, text.size(), offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code, subject, text.size(), offset, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data.get(), nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  Match match{.start = ovector[0], .end = ovector[1]};
  match.group1 = rc > 1 && ovector[2] != PCRE2_UNSET;
  return match;
}

bool glob_matches(std::string_view path, const std::vector<std::string>& globs) {
  for (const auto& glob : globs) {
    auto code = compile_pcre(translate_glob(glob), 0, false);
    if (code && pcre_matches(code->get(), path, 0)) return true;
  }
  return false;
}

std::string make_snippet(std::string_view line) {
  // A line from a non-UTF-8 source never reaches here; be safe anyway.
  if (!util::is_valid_utf8(line)) return make_snippet(util::lossy_utf8(line));
  return std::string(util::cut_utf16(util::trim(line), kSnippetUnits));
}

}  // namespace kestrane::regex
