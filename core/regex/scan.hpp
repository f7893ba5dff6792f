#pragma once
// The line-by-line scan: every rule against every line of every candidate, on a few
// worker threads, in windows of whole lines, within the work allowances (budget.hpp).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/regex/engine.hpp"
#include "core/util/text_source.hpp"

namespace kestrane::regex {

struct ScanRule {
  std::string id;  // named in the notes
  std::shared_ptr<const CompiledPattern> compiled;
  std::vector<std::string> include_globs;  // empty: every path
  std::vector<std::string> exclude_globs;
  // A rule whose hits lie in fewer files than this reports none.
  std::size_t min_files = 1;
};

struct ScanHit {
  std::size_t rule;  // index into the rules
  std::string file;
  std::uint32_t line;
  std::string text;  // the whole line, without its line feed
};

// Hits by rule, then by file in byte order of the paths, then by line; the result does
// not depend on scheduling. Never fails. Lines a rule gave up on for want of work
// allowance count as no match and add a warning to `notes` (one per rule and file), as
// does a file whose allowance ran out before every rule had read it whole.
std::vector<ScanHit> scan_candidates(const std::vector<ScanRule>& rules, const std::vector<std::string>& candidates,
                                     util::TextSource& content, std::vector<std::string>& notes);

}  // namespace kestrane::regex
