/*
 * Shared helpers for checkers: locating tool programs, turning a config table into time and output
 * limits, spawning a tool and parsing its stdout as JSON, reading source lines, and preparing
 * cache directories. runJsonTool builds on runTool, which reports a limit hit as a failed start,
 * so callers see a single error string. SourceLines reads each file once and answers lookups from
 * a table of line start offsets. cacheDir, toolCacheDir, tool_fingerprint and cache_key give a
 * checker a private directory and a short key that changes when the tool or its inputs change.
 */
#include "core/checkers/shared.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"
#include "core/util/try.hpp"
#include "core/util/wide_text.hpp"

namespace kestrane::checkers {

namespace fs = std::filesystem;

std::optional<std::string> tool_program(const std::string& root, const std::string& name) {
  // In PATH-only mode the repository's own binaries are never considered.
  return path_tools_only() ? path_program(name) : localBin(root, name);
}

std::string no_tool_reason(const std::string& name) {
  return path_tools_only() ? "no " + name + " binary on PATH (KESTRANE_PATH_TOOLS_ONLY)"
                           : "no local " + name + " binary";
}

ToolLimits tool_limits(const util::Json& table) {
  ToolLimits limits;
  if (!table.is_object()) return limits;
  if (auto it = table.find("timeoutSeconds"); it != table.end() && it->is_number()) {
    const double seconds = it->get<double>();
    // Only values in (0, 86400] seconds are accepted; zero, negatives, anything over a day or a
    // non-number keep the default. Example: 2.5 becomes 2500 ms, truncated.
    if (seconds > 0 && seconds <= 86400)
      limits.time = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  }
  if (auto it = table.find("outputLimitMB"); it != table.end() && it->is_number_integer()) {
    const auto megabytes = it->get<std::int64_t>();
    // Shifting by 20 turns megabytes into bytes, so 64 becomes 67108864. Only integers from 1 to
    // 65536 are accepted.
    if (megabytes > 0 && megabytes <= 65536) limits.output = static_cast<std::size_t>(megabytes) << 20;
  }
  return limits;
}

util::ToolOutput runTool(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, const ToolLimits& limits) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  util::ProcessOptions options;
  options.cwd = workingDir;
  options.timeLimit = limits.time;
  options.outputLimit = limits.output;
  util::ToolOutput output = util::run_process(argv, options);
  // A time or output limit hit is reported as not started, with the status text as its error, so
  // runJsonTool reports a failure instead of parsing cut-off output.
  if (output.limitHit) {
    output.startError = output.status_text();
    output.started = false;
  }
  if (!output.started) {
    // The output of a failed or cut-off run is discarded.
    output.out.clear();
    output.err.clear();
    return output;
  }
  // Both streams pass through lossy_utf8. The exit status is not examined here, so a tool that
  // exits non-zero but prints valid JSON still succeeds.
  output.out = util::lossy_utf8(output.out);
  output.err = util::lossy_utf8(output.err);
  return output;
}

std::expected<util::Json, std::string> runJsonTool(const std::string& name, const std::string& program,
                                                   const std::vector<std::string>& args, const std::string& workingDir,
                                                   const ToolLimits& limits) {
  util::ToolOutput output = runTool(program, args, workingDir, limits);
  // Error texts start with the tool name and contain "failed:" or "JSON parse error", the markers
  // phase's is_infra_error matches.
  if (!output.started)
    return std::unexpected(name + " failed: " + (output.startError.empty() ? "spawn failed" : output.startError));
  auto parsed = util::parse_json(output.out);
  if (!parsed) return std::unexpected(name + " JSON parse error: " + parsed.error());
  return std::move(*parsed);
}

std::string sourceLine(const std::string& root, const std::string& file, std::uint32_t line) {
  // Builds a fresh cache on each call, so each call rereads the file; many lookups should use one
  // SourceLines.
  return SourceLines(root).line(file, line);
}

std::string SourceLines::line(const std::string& file, std::uint32_t line) {
  // Lines are 1-based, and 0 returns empty without touching the cache.
  if (line == 0) return {};
  // The first lookup adds an entry. A file that cannot be read, or is not valid UTF-8 after
  // decoding, keeps no text and is never retried.
  auto [it, added] = files_.try_emplace(file);
  File& known = it->second;
  if (added) {
    // Decoded as the tools read it: a wide text with a byte-order mark as UTF-8.
    auto text = util::read_file(util::join(root_, file));
    if (text)
      if (auto decoded = util::decode_wide_text(*text)) text = std::move(*decoded);
    if (text && util::is_valid_utf8(*text)) {
      known.text = std::move(*text);
      // A line starts at the beginning and after every line feed that has text after it.
      const std::string& all = *known.text;
      // Example: "a\nb\n" gives starts {0,2} with no empty third line, and "a\nb" gives {0,2} as
      // well. An empty file has no lines.
      for (std::size_t at = 0; at < all.size();) {
        known.starts.push_back(at);
        const std::size_t nl = all.find('\n', at);
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
    }
  }
  // An unreadable file, or a line past the last one, gives an empty string.
  if (!known.text || line > known.starts.size()) return {};
  std::string_view current(*known.text);
  current.remove_prefix(known.starts[line - 1]);
  const std::size_t nl = current.find('\n');
  current = current.substr(0, nl);
  // A CR is stripped only before a line feed, so a last line without a newline keeps a trailing
  // CR.
  if (nl != std::string_view::npos && current.ends_with('\r')) current.remove_suffix(1);
  return std::string(current);
}

// Any single error containing the substring is enough.
bool stopped_at_time_limit(const CheckerOutput& out) {
  return std::any_of(out.errors.begin(), out.errors.end(),
                     [](const std::string& error) { return error.find("timed out after") != std::string::npos; });
}

// Returns the first line that is not empty once trimmed, cut to 200 code points; text that is all
// blank gives an empty string.
std::string first_nonblank_line(std::string_view text) {
  constexpr std::size_t kExcerptChars = 200;
  for (std::string_view line : util::split_lines(text))
    if (auto trimmed = util::trim(line); !trimmed.empty())
      return std::string(util::cut_code_points(trimmed, kExcerptChars));
  return {};
}

std::expected<std::string, std::string> cacheDir(const std::string& root, const std::string& configDir) {
  // The cache path is confined to the root before anything is created, and any failure is returned
  // as the error string.
  KESTRANE_TRY_AS(dir, util::confine(root, util::join(configDir, "cache")));
  KESTRANE_TRY(util::create_directories(*dir));
  fs::path ignore = dir->physical / ".gitignore";
  // A .gitignore of "*" keeps the cache out of version control; an existing file is left as it is.
  if (!util::entry_exists(ignore)) {
    // Written atomically: checkers on other threads may get here at the same time.
    KESTRANE_TRY_AS(written, util::write_file_atomic(util::ConfinedPath{dir->shown / ".gitignore", ignore}, "*\n"));
  }
  // Returns the physical path, not the shown one.
  return dir->physical.string();
}

namespace {

// A directory of this user's that no one else may write, made when missing.
std::expected<void, std::string> own_directory(const fs::path& dir) {
  // EEXIST is accepted so that an existing directory is checked below. The 0700 mode applies only
  // to a directory created here.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("cannot create " + util::path_text(dir) + ": " + std::strerror(errno));
  struct stat info {};
  // lstat does not follow a symlink at this path, so a symlink fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &info) != 0)
    return std::unexpected("cannot read " + util::path_text(dir) + ": " + std::strerror(errno));
  // Rejects a directory owned by another user or writable by group or others (mode bits 022), even
  // one that already existed.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0)
    return std::unexpected(util::path_text(dir) + " is not a private directory of this user's");
  return {};
}

}  // namespace

std::expected<std::string, std::string> toolCacheDir(const std::string& root) {
  fs::path base;
  // Only absolute values count: a relative XDG_CACHE_HOME falls through to HOME, and a relative
  // HOME is an error.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') base = fs::path(home) / ".cache";
  else return std::unexpected(std::string("no cache directory (neither XDG_CACHE_HOME nor HOME is set)"));
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return std::unexpected("cannot create " + util::path_text(base) + ": " + ec.message());
  // Canonicalized so that different spellings of one root share a directory; when that fails, the
  // root is used as given.
  fs::path real = fs::canonical(root, ec);
  if (ec) real = root;
  std::string name = util::path_text(real.filename());
  // Example: root "/src/my app" gives "my_app-" followed by the first 16 hex digits of the full
  // path's SHA-256, so two roots with the same last component still differ.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  const fs::path kestrane = base / "kestrane";
  const fs::path dir = kestrane / (name + "-" + util::sha256_hex(util::path_text(real)).substr(0, 16));
  // The parent is checked before the per-root directory, and both must be private.
  KESTRANE_TRY(own_directory(kestrane));
  KESTRANE_TRY(own_directory(dir));
  return util::path_text(dir);
}

std::string tool_fingerprint(const std::string& program) {
  std::error_code ec;
  const fs::path real = fs::canonical(program, ec);
  if (ec) return program;
  // Walks up from the binary's directory to the first package.json. It stops there whether or not
  // that file has a name and a version.
  for (fs::path dir = real.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    auto text = util::read_text_file(dir / "package.json");
    if (!text) continue;
    auto json = util::parse_json(*text);
    // A name and a version, both strings, give "name@version".
    if (json && json->is_object() && json->contains("name") && json->contains("version") &&
        (*json)["name"].is_string() && (*json)["version"].is_string())
      return (*json)["name"].get<std::string>() + "@" + (*json)["version"].get<std::string>();
    break;
  }
  // Otherwise the real path, size and modification time in seconds and nanoseconds form the
  // fingerprint, so a rebuilt or replaced binary changes it.
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0) return util::path_text(real);
  return util::path_text(real) + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

// A NUL byte after each part keeps the boundaries, so {"ab","c"} and {"a","bc"} hash differently.
// The key is the first 16 hex digits (64 bits) of the SHA-256.
std::string cache_key(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& part : parts) {
    all += part;
    all += '\0';
  }
  return util::sha256_hex(all).substr(0, 16);
}

}  // namespace kestrane::checkers
