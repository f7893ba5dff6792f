// What `ast-grep scan --json` printed. Input: stdout, NUL, stderr, NUL, the exit status
// text; a plain JSON document is stdout alone.
#include "core/structural/ast_grep_output.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int ast_grep(const std::uint8_t* data, std::size_t size) {
  const auto parts = split_parts(as_text(data, size), 3);
  (void)structural::read_scan_output(parts[0], parts[1], parts[2]);
  if (auto value = util::parse_json(parts[0])) (void)structural::convert_matches(*value);
  return 0;
}

}  // namespace kestrane::fuzz
