/*
 * Locates tool programs, either a repository-local node_modules/.bin entry or a PATH lookup
 * confirmed by running `<name> --version` under the bounds of `probe_options`. `path_tools_only`
 * reads the environment on each call and turns off `localBin` and changes what `path_fallback`
 * returns.
 */
#include "core/util/programs.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"

namespace kestrane::util {

namespace fs = std::filesystem;

bool path_tools_only() {
  const char* value = std::getenv("KESTRANE_PATH_TOOLS_ONLY");
  // Unset, "" and "0" leave it off; any other value, such as "1", turns it on.
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::optional<std::string> localBin(const std::string& root, const std::string& name) {
  if (path_tools_only()) return std::nullopt;
  fs::path candidate = join(root, fs::path("node_modules") / ".bin" / name);
  if (!entry_exists(candidate)) return std::nullopt;
  return candidate.string();
}

std::optional<std::string> path_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Names containing '/' are not PATH names, so they give nullopt, as does an unset PATH.
  if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    // An empty segment, from "::" or a leading or trailing ':', is a relative path and is skipped.
    // For "/usr/bin::/bin" only /usr/bin and /bin are tried.
    const fs::path dir(std::string(rest.substr(0, colon)));
    if (dir.is_absolute()) {
      const fs::path candidate = dir / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

ProcessOptions probe_options() {
  ProcessOptions options;
  options.timeLimit = std::chrono::seconds(30);
  options.outputLimit = std::size_t{1} << 20;
  return options;
}

bool probePath(const std::string& name) { return run_process({name, "--version"}, probe_options()).ok(); }

std::optional<std::string> path_fallback(const std::string& name) {
  // The bare name is returned, so posix_spawnp resolves it on PATH again at each later run.
  if (!path_tools_only()) return probePath(name) ? std::optional(name) : std::nullopt;
  auto program = path_program(name);
  if (program && probePath(*program)) return program;
  return std::nullopt;
}

}  // namespace kestrane::util
