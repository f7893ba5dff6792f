#include "core/checkers/diff_shape.hpp"

#include <algorithm>
#include <set>

#include "core/util/text.hpp"

namespace kestrane::checkers::diff_shape {
namespace {

constexpr std::uint64_t kDefaultMaxDirs = 5;
constexpr std::size_t kListedAreas = 8;

std::uint64_t max_dirs(const util::Json& table) {
  if (!table.is_object()) return kDefaultMaxDirs;
  auto it = table.find("maxDirs");
  // Negative numbers and floats are not a count.
  if (it == table.end() || !it->is_number_integer()) return kDefaultMaxDirs;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const std::int64_t value = it->get<std::int64_t>();
  return value >= 0 ? static_cast<std::uint64_t>(value) : kDefaultMaxDirs;
}

}  // namespace

std::optional<std::string> area_of(const std::string& file, const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    if (file == root) return root + "/(root)";
    if (file.size() > root.size() && file.starts_with(root) && file[root.size()] == '/') {
      std::string_view below = std::string_view(file).substr(root.size() + 1);
      return root + "/" + std::string(below.substr(0, below.find('/')));
    }
  }
  return std::nullopt;
}

Availability detect(const Config&, const util::Json&) { return {true, std::nullopt}; }

CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context) {
  CheckerOutput out;
  if (context.mode != "staged") return out;
  const std::uint64_t limit = max_dirs(table);
  const std::vector<std::string> none;
  const auto& files = context.files ? *context.files : none;

  std::set<std::string> areas;  // byte order, as std::string compares
  for (const auto& file : files)
    if (auto area = area_of(file, config.roots)) areas.insert(std::move(*area));
  if (areas.size() <= limit) return out;

  std::string listed;
  std::size_t n = 0;
  for (const auto& area : areas) {
    if (n++ == kListedAreas) break;
    if (!listed.empty()) listed += ", ";
    listed += area;
  }
  Violation v;
  v.ruleId = "diff-shape-mixed-concerns";
  v.severity = "high";
  v.category = "hygiene";
  v.file = files.empty() ? std::string() : files.front();
  v.line = 1;
  v.snippet = std::string(util::cut_code_points(
      "staged files span " + std::to_string(areas.size()) + " areas (max " + std::to_string(limit) + ")", 90));
  v.resolution = "Split into focused commits. Areas: " + listed;
  v.engine = "checker:diff-shape";
  out.violations.push_back(std::move(v));
  return out;
}

CheckerEntry checker() { return {"diff-shape", detect, run}; }

}  // namespace kestrane::checkers::diff_shape
