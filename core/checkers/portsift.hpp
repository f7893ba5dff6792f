#pragma once
// The portsift checker: the sibling I/O-boundary scanner, whose findings (components
// that reach I/O directly instead of through a service layer) become violations.
#include <optional>
#include <string>
#include <vector>

#include "core/checkers/shared.hpp"

namespace kestrane::checkers::portsift {

// The scanner program: `<root>/<bin>`, $PORTSIFT_BIN, `<tool root>/bin/portsift`, then
// the sibling tool's release and debug build outputs; the first existing entry wins.
std::optional<std::string> find_program(const Config& config, const util::Json& table);

// The scanner's JSON report turned into violations and pass-through errors.
CheckerOutput parse_report(const util::Json& output);

Availability detect(const Config& config, const util::Json& table);
CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context);
CheckerEntry checker();

}  // namespace kestrane::checkers::portsift
