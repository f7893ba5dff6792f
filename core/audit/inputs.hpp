#pragma once
// What every audit section may read, gathered once at the start of a run.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/audit/git.hpp"
#include "core/audit/history.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

struct AuditInputs {
  std::uint32_t window = 90;                    // W, in days
  std::vector<std::string> candidates;          // All-mode candidate paths, in listing order
  std::map<std::string, std::string> contents;  // candidate path -> text; unreadable files left out
  std::vector<HistoryCommit> history;           // the commits of the last W days
  std::optional<std::string> historyProblem;    // "git log failed: ..." when the history could not be read
  ChurnMap churnWindow;                         // commits per path over W days
  ChurnMap churn30;                             // ... over the last 30 days
};

AuditInputs gather_inputs(const Config& config, std::uint32_t window);

}  // namespace kestrane::audit
