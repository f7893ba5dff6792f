// The I/O-boundary scanner's JSON report.
#include "core/checkers/portsift.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int portsift(const std::uint8_t* data, std::size_t size) {
  // Text that is not JSON ends the run at once. The report read from a parsed document is dropped:
  // only faults count.
  auto output = util::parse_json(as_text(data, size));
  if (!output) return 0;
  (void)checkers::portsift::parse_report(*output);
  return 0;
}

}  // namespace kestrane::fuzz
