// Placeholder until content sources land.
#include "core/content.hpp"
namespace kestrane {
std::optional<std::string> WorktreeContent::read(const std::string&) { return std::nullopt; }
IndexContent::IndexContent(const std::string&, const std::vector<std::string>&) {}
std::optional<std::string> IndexContent::read(const std::string&) { return std::nullopt; }
}  // namespace kestrane
