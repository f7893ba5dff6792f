#pragma once
// The depcruise checker: dependency-cruiser with the project's dependency rules, every
// breach of an "error" or "warn" rule an architecture violation. The invocation is
// shared with the audit, which reads the module graph from the same JSON output.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::depcruise {

struct Breach {
  std::string rule;
  std::string severity;
  std::string from;
  std::string to;
};

// The breaches under "summary"."violations", in order; output of any other shape has none.
std::vector<Breach> parse_breaches(const util::Json& output);
// Breaches of severity "error" (critical) or "warn" (medium) with a non-empty `from`.
std::vector<Violation> breach_violations(const std::vector<Breach>& breaches);

// The first rules file that exists: the `rules` setting (relative to the configuration's
// directory), `<configDir>/depcruise.cjs`, then `.dependency-cruiser.{js,cjs,json}` in
// the repository root.
std::optional<std::string> rules_file(const Config& config, const util::Json& table);

// dependency-cruiser's JSON output for the configured roots, or the one error to report:
// "no local depcruise binary", "no depcruise rules file", "depcruise failed: ..." or
// "depcruise JSON parse error: ...".
// With `files`, those are cruised (and what they import) instead of the roots.
std::expected<util::Json, std::string> runDepcruise(const Config& config, const util::Json& table,
                                                    const std::vector<std::string>& files = {});

// A breach of an orphan rule (from and to the same module, or a rule named for orphans).
bool is_orphan_breach(const Breach& breach);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::depcruise
