#pragma once
// The jscpd checker: the project's copy-paste detector over the configured roots; each
// clone that touches a file of the change is reported on that file, naming the other copy.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::jscpd {

struct CloneSide {
  std::string name;
  std::uint32_t start = 1;
  std::uint32_t end = 1;
};

struct Clone {
  CloneSide first;
  CloneSide second;
  std::uint32_t lines = 0;
};

// The clones of a jscpd JSON report, in report order. Anything unexpected is skipped:
// a report that is not an object or has no "duplicates" array has no clones.
std::vector<Clone> parse_report(const util::Json& report);

// A reported name as a repository-relative path: an absolute name below `root` (or below
// its canonical form) loses that prefix component-wise; any other name stays as given.
std::string repo_relative(const std::string& name, const std::string& root);

// The `minTokens` setting: a non-negative integer, else 50.
std::uint64_t min_tokens(const util::Json& table);

// The clones to report: on the first side in a full scan (`files` absent); otherwise on
// the first side that is a candidate file, exact string comparison.
std::vector<Violation> select_clones(const std::vector<Clone>& clones,
                                     const std::optional<std::vector<std::string>>& files, const std::string& root);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::jscpd
