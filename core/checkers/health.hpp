#pragma once
// Checker health: consecutive infra failures per checker across commit runs, kept in
// <configDir>/cache/checker-health.json, so that a checker that keeps failing open is
// reported as off instead of silently not gating.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers {

struct CheckerHealthEntry {
  std::uint32_t consecutiveFailures = 0;
  std::optional<std::string> lastOk;
  std::optional<std::string> lastFailure;
  std::optional<std::string> lastError;
  std::optional<double> lastDurationSeconds;
};

struct HealthFile {
  std::uint32_t version = 1;
  std::map<std::string, CheckerHealthEntry> checkers;
};

inline constexpr std::string_view kHealthFileName = "checker-health.json";
inline constexpr std::string_view kEpochTimestamp = "1970-01-01T00:00:00.000Z";

// Strict reader: both top-level keys required, typed optional entry keys, duplicate
// keys and trailing text rejected; unknown keys ignored.
std::expected<HealthFile, std::string> parse_health_file(std::string_view text);
// Pretty JSON with a final newline; members in the documented order.
std::string render_health_file(const HealthFile& file);
// Shortest text that reads back to the same double, whole numbers with ".0"; "null"
// when not finite.
std::string format_seconds(double seconds);

// The run's timestamp: the current UTC time in whole seconds.
std::string health_timestamp();

// Applies one commit run's statuses (registry order) and rewrites the file. Returns the
// "CHECKER OFF" messages. Every problem degrades silently, except a file that a link
// takes outside the repository `root`: it is not written, and a message says so.
std::vector<std::string> update_health(const std::string& root, const std::string& configDir,
                                       const std::vector<CheckerStatus>& statuses);
std::vector<std::string> update_health(const std::string& root, const std::string& configDir,
                                       const std::vector<CheckerStatus>& statuses, const std::string& timestamp);

// What a run may change: a commit run everything above; a range run (`--diff`) only the
// durations of the checkers that ran without an infra failure.
enum class HealthUpdate { CommitRun, DurationsOnly };
std::vector<std::string> update_health(const std::string& root, const std::string& configDir,
                                       const std::vector<CheckerStatus>& statuses, const std::string& timestamp,
                                       HealthUpdate kind);

}  // namespace kestrane::checkers
