// Placeholder until the engine lands.
#include "core/regex_engine.hpp"

namespace kestrane::regex {
struct CompiledPattern::Impl {};
CompiledPattern::CompiledPattern() = default;
CompiledPattern::~CompiledPattern() = default;
CompiledPattern::CompiledPattern(CompiledPattern&&) noexcept = default;
CompiledPattern& CompiledPattern::operator=(CompiledPattern&&) noexcept = default;
// Reports no match for any line, so nothing built on it produces a hit.
bool CompiledPattern::matches(std::string_view) const { return false; }
// Returns the pattern unchanged, whatever the flags.
std::string translate_pattern(std::string_view pattern, std::string_view) { return std::string(pattern); }
// Succeeds for every pattern and flag string, yielding an empty pattern.
std::expected<CompiledPattern, std::string> compile_rule_pattern(std::string_view, std::string_view) {
  return CompiledPattern();
}
// No path matches any glob list, even an empty one.
bool glob_matches(std::string_view, const std::vector<std::string>&) { return false; }
std::string make_snippet(std::string_view line) { return std::string(line); }
// Returns no violations for any rules, candidates or mode, and reads no content.
std::vector<Violation> run_regex_rules(const std::vector<rules::Pattern>&, const std::vector<std::string>&,
                                       CandidateMode, ContentSource&) {
  return {};
}
}  // namespace kestrane::regex
