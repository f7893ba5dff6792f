// Placeholder until candidate listing lands.
#include "core/enumerate.hpp"
namespace kestrane {
// Returns no candidates for any request, so the regex rules get an empty file list.
std::vector<std::string> list_candidates(const CandidateRequest&, const Config&) { return {}; }
bool passes_path_filter(std::string_view, const std::vector<std::string>&, const std::set<std::string>&) { return false; }
std::string extension_of(std::string_view) { return {}; }
bool is_test_file(std::string_view) { return false; }
}  // namespace kestrane
