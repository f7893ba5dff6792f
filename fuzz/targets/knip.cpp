// knip's JSON report.
#include "core/checkers/knip.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int knip(const std::uint8_t* data, std::size_t size) {
  auto report = util::parse_json(as_text(data, size));
  if (!report) return 0;
  // Turning findings into violations reads source files; that part is not the parser's.
  (void)checkers::knip::parse_report(*report);
  return 0;
}

}  // namespace kestrane::fuzz
