// The configuration loader on text given in place of the file, as for a staged copy.
#include "core/config.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int config(const std::uint8_t* data, std::size_t size) {
  // The file need not exist when its content is given; the scratch directory holds no
  // repository, so the root lookup stays inside it.
  static const std::string path = (scratch_dir() / "config" / ".kestrane" / "config.toml").string();
  auto loaded = load_config(path, std::string(as_text(data, size)));
  if (!loaded) require(loaded.error().starts_with("kestrane:"), "a configuration error not starting with kestrane:");
  return 0;
}

}  // namespace kestrane::fuzz
