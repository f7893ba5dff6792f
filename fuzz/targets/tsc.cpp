// tsc's printed diagnostics.
#include "core/checkers/tsc.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int tsc(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  // Each diagnostic's file must hold no backslash. The config check on it only needs not to fault.
  for (const auto& d : checkers::tsc::parse_diagnostics(text)) {
    require(d.file.find('\\') == std::string::npos, "a diagnostic path kept a backslash");
    (void)checkers::tsc::is_config_diagnostic(d);
  }
  (void)checkers::tsc::parse_global_errors(text);
  // The key is derived from the whole text. Every character must be a letter, a digit, an
  // underscore, a dot or a hyphen, so an empty key passes.
  const std::string key = checkers::tsc::build_info_key(text);
  for (char c : key) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    require(kept, "a build-info key holds a character outside [A-Za-z0-9_.-]");
  }
  // The `tsconfig` setting, when the input happens to be a JSON table.
  if (auto table = util::parse_json(text)) (void)checkers::tsc::project_list(*table);
  return 0;
}

}  // namespace kestrane::fuzz
