#pragma once
// The incident log (stats.jsonl): one line per blocking violation of a blocked commit
// attempt, appended to the global log (~/.kestrane) and to the project log (configDir).
// An incident is the attempt: its lines share "attempt" (older lines, without it, share
// "ts" and "projectPath"). The commit that passes after one or more blocked attempts
// adds one line of "kind": "clean", which ends the streak of retries. Lines also carry
// the committer ("author": git's user.email at the time) and the violation's baseline
// and suppression hashes ("lineHash", "textHash"), so a block later absorbed by the
// baseline or suppressed can be told apart. Lines of older versions read as before.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/rules/violation.hpp"

namespace kestrane::stats {

// A file-system failure ends the recording with one warning ("incident log not written —
// <reason>"); the gate's status never changes.
// A project log that leads outside the repository is not written: the returned warning
// says so, and the global log is still written.
std::vector<std::string> record_incidents(const std::vector<Violation>& violations, const Config& config,
                                          const std::string& home);

// A commit attempt that passed: when the repository's last attempt was blocked, the
// "clean" line that ends the streak. Costs one look for a marker file otherwise.
std::vector<std::string> record_clean_commit(const Config& config, const std::string& home);

// What every incident line of one run shares.
struct IncidentRun {
  std::string model;
  std::optional<std::string> sessionId;  // null when absent
  std::string project, projectPath, ts;
  std::string attempt{};                // shared by the lines of one blocked attempt
  std::optional<std::string> author{};  // git's user.email; null when unset
};

// Writes incident lines the way the JSON writer prints the record (compact, keys in
// order, text outside UTF-8 replaced), each ending in a line feed, without building the
// record: a blocked run can log hundreds of thousands of them. Text equal to the last
// line's is not escaped again.
class IncidentWriter {
 public:
  explicit IncidentWriter(const IncidentRun& run);
  const std::string& line(const Violation& v);

 private:
  struct Field {
    std::string raw, quoted;
    bool set = false;
    const std::string& of(const std::string& text);
  };
  std::string model_, project_, project_path_, session_, ts_, attempt_, author_;  // already quoted
  Field category_, engine_, file_, rule_, severity_;
  std::string line_;
};

// An incident read back from a log. The fields after `line` are read when they are
// strings and otherwise left empty (a line of another version stays readable).
struct Row {
  std::optional<std::string> ts, ruleId, project, model, severity, engine, category, file;
  std::optional<std::uint32_t> line;
  std::optional<std::string> attempt, author, kind, lineHash, textHash, projectPath;
};

// Unreadable files and lines (not UTF-8, not JSON, not a row) are skipped silently.
std::vector<Row> read_rows(const std::string& path);

// First 16 hex digits of sha256(canonical root): names the session file.
std::string session_key(const std::string& root);

struct ModelInfo {
  std::string model;                     // never empty
  std::optional<std::string> sessionId;  // null in the log when absent
};

// KESTRANE_MODEL, else the session file (fresh for 8 hours), else "unknown".
ModelInfo resolve_model(const std::string& root, const std::string& home, std::int64_t now_ms);

}  // namespace kestrane::stats
