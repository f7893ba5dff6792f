#pragma once
// "Ratchet progress + burn-down": is the baseline being paid down, and how fast.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/audit/report.hpp"
#include "core/config.hpp"
#include "core/rules/violation.hpp"

namespace kestrane::audit {

struct BaselineSnapshot {
  std::string date{};  // committer date as git prints it
  std::uint64_t entries = 0;
};

struct BurnDown {
  double rate = 0;    // entries resolved per day
  std::string eta{};  // "~N days" or "n/a"
};

// Oldest snapshot first.
BurnDown burn_down(const BaselineSnapshot& first, const BaselineSnapshot& last);

// Every committed version of the baseline file, oldest first; empty when git fails.
std::vector<BaselineSnapshot> baseline_history(const Config& config);

// `current` gives the violations a full scan would block before the baseline (it is only
// called when a valid baseline exists). They are counted as the gate counts them: per
// file and rule against the baseline, renames since its last commit followed, so the
// regression is what a commit of every file would be blocked for, and a clean gate shows
// none. The notices read "ratchet progress skipped (...)".
SectionOrNotice ratchet_section(const Config& config, const std::function<std::vector<Violation>()>& current);

}  // namespace kestrane::audit
