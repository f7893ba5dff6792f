// The checker health reader. A file it accepts, once rendered, must read back to the
// same rendering.
#include "core/checkers/health.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int health(const std::uint8_t* data, std::size_t size) {
  auto read = checkers::parse_health_file(as_text(data, size));
  if (!read) return 0;
  const std::string rendered = checkers::render_health_file(*read);
  auto again = checkers::parse_health_file(rendered);
  require(again.has_value(), "a rendered health file does not read back");
  require(checkers::render_health_file(*again) == rendered, "a rendered health file reads back different");
  return 0;
}

}  // namespace kestrane::fuzz
