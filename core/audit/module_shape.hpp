#pragma once
// "Module shape": shallow export surfaces from the source text, fan-out gods and
// single-consumer modules from dependency-cruiser's module graph. A barrel (a file of
// nothing but re-exports, as an index.ts usually is) is a module's front door, not a
// finding: it is left out of all three.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/audit/report.hpp"
#include "core/config.hpp"
#include "core/util/json.hpp"

namespace kestrane::audit {

struct Finding {
  std::string line;
  Row row;
};

// Whether every significant line of `text` is a re-export.
bool is_barrel(std::string_view text);

// Text findings of one file (a shallow export surface).
std::vector<Finding> text_findings(const std::string& path, std::string_view text);

// Graph findings from dependency-cruiser JSON output, leaving out the modules in
// `barrels`; nullopt when it has no "modules" array.
std::optional<std::vector<Finding>> graph_findings(const util::Json& output, const std::set<std::string>& barrels = {});

// Always a section; a missing or failing graph adds one notice.
AuditSection module_shape_section(const Config& config, const std::map<std::string, std::string>& contents,
                                  std::vector<std::string>& notices);

}  // namespace kestrane::audit
