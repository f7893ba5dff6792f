#pragma once
// The audit run: header, seven sections in a fixed order, skip notices, one rendered report.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/audit/report.hpp"
#include "core/config.hpp"

namespace kestrane::audit {

// "KESTRANE AUDIT — <project> — window <W>d"
std::string audit_header(const Config& config, std::uint32_t window);

// A step of the run: appends its section or its notice to the report.
using SectionStep = std::function<void(AuditReport&)>;

// Runs the steps in order. An exception escaping any of them replaces the whole report
// with the header and the single notice "audit error: <what>".
AuditReport assemble_report(const std::string& header, const std::vector<SectionStep>& steps);

// Never fails. The full scan's warnings (checker notes) are appended to `warnings`.
std::string run_audit(const Config& config, std::uint32_t window, bool json, std::vector<std::string>& warnings);

// The --since-days value (absent means 90) as a whole number of days: a positive,
// finite decimal number, capped at 4294967295 and truncated. nullopt when invalid.
std::optional<std::uint32_t> parse_window(const std::optional<std::string>& value);

}  // namespace kestrane::audit
