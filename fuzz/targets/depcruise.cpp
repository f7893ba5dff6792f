// dependency-cruiser's JSON output.
#include "core/checkers/depcruise.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int depcruise(const std::uint8_t* data, std::size_t size) {
  // Text that is not JSON ends the run at once, so only parsed documents reach the breach reader.
  auto output = util::parse_json(as_text(data, size));
  if (!output) return 0;
  const auto breaches = checkers::depcruise::parse_breaches(*output);
  // Converting breaches may yield fewer violations than breaches, but never more.
  require(checkers::depcruise::breach_violations(breaches).size() <= breaches.size(), "more violations than breaches");
  return 0;
}

}  // namespace kestrane::fuzz
