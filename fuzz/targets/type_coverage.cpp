// type-coverage's detail output, with and without a root to strip.
#include "core/checkers/type_coverage.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int type_coverage(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  (void)checkers::type_coverage::parse_output(text);
  // Turning findings into violations reads source files; that part is not the parser's.
  for (const auto& f : checkers::type_coverage::parse_output(text, {"/repo", "C:/work"}))
    require(f.file.find('\\') == std::string::npos, "a finding path kept a backslash");
  return 0;
}

}  // namespace kestrane::fuzz
