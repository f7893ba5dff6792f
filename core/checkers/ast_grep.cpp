// Placeholder until the structural engine lands.
#include "core/checkers/ast_grep.hpp"

namespace kestrane::checkers {
AstGrepResult runAstGrep(const Config&, const std::optional<std::vector<std::string>>&, bool) { return {}; }
void merge_structural(const AstGrepResult&, const Config&, std::vector<Violation>&, std::vector<std::string>&) {}
}  // namespace kestrane::checkers
