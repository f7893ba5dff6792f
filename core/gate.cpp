// Placeholder until the gate lands.
#include "core/gate.hpp"
namespace kestrane {
Collection collect_violations(const Config&, const CandidateRequest&, Tier) { return {}; }
GateResult run_gate(const CandidateRequest&, const Config&, Tier, std::ostream&) { return {}; }
void write_warning(std::ostream& stream, std::string_view text) { stream << "⚠ KESTRANE: " << text << '\n'; }
std::vector<Violation> filter_blocking(std::vector<Violation> v, const std::set<std::string>&, const Config&, std::ostream&) { return v; }
std::string render_report(std::vector<Violation>, CandidateMode, std::size_t) { return {}; }
}  // namespace kestrane
