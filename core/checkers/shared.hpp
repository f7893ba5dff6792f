#pragma once
// What every checker shares: the registry row types and the tool operations (the
// program a checker runs, captured process run, source lines, cache directory).
// Finding programs (local node_modules/.bin, PATH) is util/programs.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/rules/violation.hpp"
#include "core/util/json.hpp"
#include "core/util/process.hpp"
#include "core/util/programs.hpp"

namespace kestrane::checkers {

using util::localBin;
using util::path_fallback;
using util::path_program;
using util::path_tools_only;
using util::probePath;

struct Availability {
  bool available = false;
  std::optional<std::string> reason;  // given when not available
};

struct CheckerContext {
  std::string mode;                               // "file", "staged" or "full"
  std::optional<std::vector<std::string>> files;  // candidates; absent in "full" mode
};

// A checker reports tool failures, skips and warnings as `errors`; it never throws.
struct CheckerOutput {
  std::vector<Violation> violations;
  std::vector<std::string> errors;
};

// One per applicable checker per commit run; handed to the health records.
struct CheckerStatus {
  std::string name;
  std::optional<double> durationSeconds;  // present when `run` was called
  std::optional<std::string> error;       // the infra failure text
  bool infraFailed = false;
};

// `table` is the checker's entry of the configuration's `checkers` map (normally an
// object; any JSON value is possible). `run` must be safe to call concurrently with
// the other checkers' `run`.
struct CheckerEntry {
  std::string name;
  std::function<Availability(const Config&, const util::Json& table)> detect;
  std::function<CheckerOutput(const Config&, const util::Json& table, const CheckerContext&)> run;
};

// The program a checker without a PATH fallback runs: its localBin, or in PATH-only mode
// path_program.
std::optional<std::string> tool_program(const std::string& root, const std::string& name);
// Why tool_program found nothing: "no local <name> binary", or in PATH-only mode
// "no <name> binary on PATH (KESTRANE_PATH_TOOLS_ONLY)".
std::string no_tool_reason(const std::string& name);

// How long a checker's tool may run and how much it may print.
struct ToolLimits {
  std::chrono::milliseconds time{std::chrono::seconds(120)};
  std::size_t output = std::size_t{64} << 20;
};

// The checker table's limits: `timeoutSeconds` (a positive number) and `outputLimitMB`
// (a positive integer); anything else leaves the default (120 s, 64 MiB).
ToolLimits tool_limits(const util::Json& table);

// Runs the program with inherited environment within `limits`. Both streams come back
// decoded as UTF-8 with invalid sequences replaced; a failed start leaves `started`
// false and `startError` set, and so does a run stopped at a limit (its process group
// killed, its output dropped, `startError` saying which limit), so that every checker
// reports it as the one failure line of a tool that did not run.
util::ToolOutput runTool(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, const ToolLimits& limits);

// runTool, then the whole standard output parsed as one JSON value. The error is
// "<name> failed: <startError>" or "<name> JSON parse error: <parser error>"; the exit
// status is not examined.
std::expected<util::Json, std::string> runJsonTool(const std::string& name, const std::string& program,
                                                   const std::vector<std::string>& args, const std::string& workingDir,
                                                   const ToolLimits& limits);

// Whether one of `out`'s errors says a tool was stopped at its time limit: a checker
// that runs one process per project stops there rather than start the next.
bool stopped_at_time_limit(const CheckerOutput& out);

// The first line of `text` that is not blank, trimmed and cut to 200 characters: the
// excerpt quoted when a tool fails.
std::string first_nonblank_line(std::string_view text);

// Line `line` (1-based) of `<root>/<file>` without its terminator; empty when the file
// cannot be read as text or has no such line.
std::string sourceLine(const std::string& root, const std::string& file, std::uint32_t line);

// sourceLine for the many findings of one tool run: each file is read and split once.
// One per run and thread; the files are taken as they are when first asked.
class SourceLines {
 public:
  explicit SourceLines(std::string root) : root_(std::move(root)) {}
  std::string line(const std::string& file, std::uint32_t line);

 private:
  struct File {
    std::optional<std::string> text;  // nullopt: not readable as text
    std::vector<std::size_t> starts;  // offset of each line
  };
  std::string root_;
  std::map<std::string, File> files_;
};

// `<configDir>/cache`, created when missing, with a ".gitignore" of "*\n" so that its
// contents never get committed; refused when a link takes it outside `root`. The error
// is a complete file-operation message.
std::expected<std::string, std::string> cacheDir(const std::string& root, const std::string& configDir);

// The tools' own caches (build information, result caches, indexes):
// `$XDG_CACHE_HOME/kestrane/<repository key>`, else `$HOME/.cache/kestrane/<key>`.
// Outside the repository, so no link the repository holds can carry a tool's write
// elsewhere. Created with mode 0700; refused when it is anything but a directory of this
// user's. The key is the top level's last component and 16 hex digits of the SHA-256 of
// its real path.
std::expected<std::string, std::string> toolCacheDir(const std::string& root);

// What a tool's answers depend on besides its inputs: "<package>@<version>" from the
// package.json above the program's real path, else the real path with its size and
// modification time.
std::string tool_fingerprint(const std::string& program);

// 16 hex digits of the SHA-256 of the parts, each followed by a NUL: a cache file's key.
std::string cache_key(const std::vector<std::string>& parts);

}  // namespace kestrane::checkers
