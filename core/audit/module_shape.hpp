#pragma once
// "Module shape": shallow export surfaces and barrels from the source text, fan-out gods
// and single-consumer modules from dependency-cruiser's module graph.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/audit/report.hpp"
#include "core/config.hpp"
#include "core/util/json.hpp"

namespace kestrane::audit {

// Text findings of one file, in check order (shallow export surface, then barrel).
std::vector<std::string> text_findings(const std::string& path, std::string_view text);

// Graph findings from dependency-cruiser JSON output; nullopt when it has no "modules" array.
std::optional<std::vector<std::string>> graph_findings(const util::Json& output);

// Always a section; a missing or failing graph adds one notice.
AuditSection module_shape_section(const Config& config, const std::map<std::string, std::string>& contents,
                                  std::vector<std::string>& notices);

}  // namespace kestrane::audit
