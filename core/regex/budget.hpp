#pragma once
// How much matching work a rule may spend. PCRE2's own limits do not bound the JIT on
// patterns like `x(?![^)]*y)`: the match limit is not charged for single-character
// repeats or for new start positions, and the depth and heap limits do not apply to JIT
// code at all, so one long line can keep a rule busy for minutes. Rule patterns are
// therefore compiled with automatic callouts, and every callout charges the work since
// the previous one: one unit for the step plus the distance the match moved in the line.
// The allowances grow with the text, so that linear work always fits and only
// super-linear work runs out.
#include <cstddef>
#include <cstdint>

namespace kestrane::regex {

// Lines longer than this get no more allowance than a line of this length.
inline constexpr std::size_t kLongLineBytes = std::size_t{1} << 20;

inline constexpr std::uint64_t kLineUnitsBase = 1'000'000;
inline constexpr std::uint64_t kLineUnitsPerByte = 16;
// Every rule together, on one file.
inline constexpr std::uint64_t kFileUnitsBase = 32'000'000;
inline constexpr std::uint64_t kFileUnitsPerByte = 16;
// Every file of the run, so that many costly files do not add up to minutes: their
// bases do not add up, only their sizes.
inline constexpr std::uint64_t kRunUnitsBase = 1'000'000'000;
inline constexpr std::uint64_t kRunUnitsPerByte = 16;

// The work one rule may spend on a line of `bytes` bytes.
constexpr std::uint64_t line_allowance(std::size_t bytes) {
  return kLineUnitsBase + kLineUnitsPerByte * (bytes < kLongLineBytes ? bytes : kLongLineBytes);
}

// The work all rules may spend on the first `bytes` bytes of a file.
constexpr std::uint64_t file_allowance(std::size_t bytes) {
  return kFileUnitsBase + kFileUnitsPerByte * static_cast<std::uint64_t>(bytes);
}

// The work all rules may spend on files holding `bytes` bytes together.
constexpr std::uint64_t run_allowance(std::uint64_t bytes) { return kRunUnitsBase + kRunUnitsPerByte * bytes; }

}  // namespace kestrane::regex
