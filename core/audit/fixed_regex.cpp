#include "core/audit/fixed_regex.hpp"

#include <memory>

#include "core/regex/compiled.hpp"
#include "core/util/fault.hpp"

namespace kestrane::audit {
namespace {

const pcre2_code* code_for(FixedPattern pattern) {
  static const auto compile = [](std::string_view text) {
    auto code = regex::compile_pcre(text, 0, true);
    if (!code) util::internal_fault("audit expression does not compile: " + code.error());
    return std::move(*code);
  };
  static const regex::CodePtr function_token = compile(R"(\bfunction\b|=>)");
  static const regex::CodePtr declaration =
      compile(R"(^(export\s+)?(const|let|var|function|async function|class|type|interface|enum)\b)");
  static const regex::CodePtr barrel = compile(R"(^export\s+(\*|\{[^}]*\})\s+from\s)");
  switch (pattern) {
    case FixedPattern::FunctionToken: return function_token.get();
    case FixedPattern::Declaration: return declaration.get();
    case FixedPattern::Barrel: return barrel.get();
  }
  return function_token.get();
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

std::optional<RegexMatch> find_fixed(FixedPattern pattern, std::string_view text, std::size_t offset) {
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(4, nullptr));
  if (!data || offset > text.size()) return std::nullopt;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
  // The caller validated the text once; checking it again per call would make counting
  // all matches of a large file quadratic.
  int rc = pcre2_match(code_for(pattern), subject, text.size(), offset, PCRE2_NO_UTF_CHECK, data.get(), nullptr);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
    rc = pcre2_match(code_for(pattern), subject, text.size(), offset, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data.get(),
                     nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  RegexMatch match{.start = ovector[0], .end = ovector[1]};
  match.group1 = rc > 1 && ovector[2] != PCRE2_UNSET;
  return match;
}

}  // namespace kestrane::audit
