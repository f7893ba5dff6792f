#include "core/ledger/line_hash.hpp"

#include "core/util/hash.hpp"
#include "core/util/text.hpp"

namespace kestrane::ledger {
namespace {

// util::trim requires valid UTF-8; a line that is not gets the same U+FFFD
// replacement the rest of the program uses for undecodable text.
std::string trimmed(std::string_view line_text) {
  if (util::is_valid_utf8(line_text)) return std::string(util::trim(line_text));
  return std::string(util::trim(util::lossy_utf8(line_text)));
}

// Each maximal run of ASCII digits becomes one "#", so numeric edits in the
// excerpt do not change the identity. Other digits are kept as they are.
std::string blur_digits(std::string_view snippet) {
  std::string out;
  out.reserve(snippet.size());
  bool in_run = false;
  for (char c : snippet) {
    bool digit = c >= '0' && c <= '9';
    if (!digit) out.push_back(c);
    else if (!in_run) out.push_back('#');
    in_run = digit;
  }
  return out;
}

}  // namespace

std::string line_hash(const Violation& violation, const std::optional<std::string>& file_override) {
  // No escaping: a "|" inside a part is indistinguishable from the separator.
  std::string joined;
  joined.append(violation.engine).append("|");
  joined.append(violation.ruleId).append("|");
  joined.append(file_override ? *file_override : violation.file).append("|");
  joined.append(blur_digits(violation.snippet)).append("|");
  joined.append(trimmed(violation.lineText));
  return util::sha256_hex(joined).substr(0, 16);
}

std::string suppression_hash(std::string_view line_text) { return util::sha1_hex(trimmed(line_text)); }

}  // namespace kestrane::ledger
