// The session file the agent hook writes, read while recording incidents.
#include <cstdlib>
#include <optional>

#include "core/stats/record.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int session(const std::uint8_t* data, std::size_t size) {
  static const std::string root = (scratch_dir() / "session-repo").string();
  static const std::string home = (scratch_dir() / "session-home").string();
  static const auto file =
      std::filesystem::path(home) / ".kestrane" / "sessions" / (stats::session_key(root) + ".json");
  put_file(file, as_text(data, size));
  // The variable would win over the file.
  const char* set = std::getenv("KESTRANE_MODEL");
  const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
  if (saved) unsetenv("KESTRANE_MODEL");
  // A fixed moment near the timestamps of the seeds: 2026-06-01T00:00:00Z.
  const auto info = stats::resolve_model(root, home, 1'780'272'000'000);
  if (saved) setenv("KESTRANE_MODEL", saved->c_str(), 1);
  require(!info.model.empty(), "an empty model name");
  return 0;
}

}  // namespace kestrane::fuzz
