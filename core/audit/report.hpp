#pragma once
// The audit report record and its two forms: text for the terminal, compact JSON.
#include <string>
#include <variant>
#include <vector>

namespace kestrane::audit {

struct AuditSection {
  std::string title{};
  std::vector<std::string> lines{};
};

struct AuditReport {
  std::string header{};
  std::vector<AuditSection> sections{};
  std::vector<std::string> notices{};  // one per section that was not produced, saying why
};

// What a section builder returns: the section, or the notice that replaces it.
using SectionOrNotice = std::variant<AuditSection, std::string>;

// Text without a final newline, or compact JSON ("{}" should serialising fail).
std::string render_report(const AuditReport& report, bool json);

}  // namespace kestrane::audit
