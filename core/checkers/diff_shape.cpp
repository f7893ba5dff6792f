#include "core/checkers/diff_shape.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/util/process.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::diff_shape {
namespace {

constexpr std::uint64_t kDefaultMaxDirs = 5;
constexpr std::size_t kListedAreas = 8;
// A rename that touches a symbol, its type and its module path is still one change.
constexpr std::size_t kRenameSubstitutions = 3;

std::uint64_t max_dirs(const util::Json& table) {
  if (!table.is_object()) return kDefaultMaxDirs;
  auto it = table.find("maxDirs");
  // Negative numbers and floats are not a count.
  if (it == table.end() || !it->is_number_integer()) return kDefaultMaxDirs;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const std::int64_t value = it->get<std::int64_t>();
  return value >= 0 ? static_cast<std::uint64_t>(value) : kDefaultMaxDirs;
}

// "medium" unless the table names another severity: a commit's shape is advice; a
// project that wants it to block says `severity = "high"`.
std::string severity_of(const util::Json& table) {
  if (table.is_object()) {
    auto it = table.find("severity");
    if (it != table.end() && it->is_string()) return it->get<std::string>();
  }
  return "medium";
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Words, string literals (a module path is one token) and single other characters;
// white space only separates.
std::vector<std::string_view> tokens(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    std::size_t end = i + 1;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      end = line.find(c, i + 1);
      end = end == std::string_view::npos ? line.size() : end + 1;
    } else if (is_word_char(c)) {
      while (end < line.size() && is_word_char(line[end])) ++end;
    }
    out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// Adds the token pairs in which `removed` and `added` differ; false when the two lines
// do not line up token for token.
bool substitutions(std::string_view removed, std::string_view added,
                   std::set<std::pair<std::string, std::string>>& found) {
  auto before = tokens(removed);
  auto after = tokens(added);
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) found.emplace(before[i], after[i]);
  return true;
}

}  // namespace

bool is_one_rename(std::string_view diff) {
  std::set<std::pair<std::string, std::string>> found;
  std::vector<std::string_view> removed, added;
  auto close_hunk = [&] {
    if (removed.size() != added.size()) return false;
    for (std::size_t i = 0; i < removed.size(); ++i)
      if (!substitutions(removed[i], added[i], found)) return false;
    removed.clear();
    added.clear();
    return true;
  };
  for (std::string_view line : util::split_lines(diff)) {
    if (line.starts_with("---") || line.starts_with("+++")) continue;
    if (line.starts_with("-")) removed.push_back(line.substr(1));
    else if (line.starts_with("+")) added.push_back(line.substr(1));
    else if (!close_hunk()) return false;
    // A file created or deleted whole is more than a rename.
    if (line.starts_with("new file mode") || line.starts_with("deleted file mode")) return false;
  }
  return close_hunk() && found.size() <= kRenameSubstitutions;
}

std::optional<std::string> area_of(const std::string& file, const std::vector<std::string>& roots) {
  for (const auto& root : roots) {
    if (file == root) return root + "/(root)";
    if (file.size() > root.size() && file.starts_with(root) && file[root.size()] == '/') {
      std::string_view below = std::string_view(file).substr(root.size() + 1);
      // The files directly under a root are that root's one area.
      if (below.find('/') == std::string_view::npos) return root;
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

  // One symbol or path renamed everywhere it is used is one concern, however many areas
  // it reaches (and splitting it would leave commits that do not build).
  if (!config.root.empty()) {
    util::ProcessOptions options;
    options.cwd = config.root;
    util::ToolOutput diff = util::run_process(
        {"git", "-c", "core.quotePath=false", "diff", "--cached", "-M", "-U0", "--no-color", "--no-ext-diff"}, options);
    if (diff.ok() && is_one_rename(diff.out)) return out;
  }

  std::string listed;
  std::size_t n = 0;
  for (const auto& area : areas) {
    if (n++ == kListedAreas) break;
    if (!listed.empty()) listed += ", ";
    listed += area;
  }
  Violation v;
  v.ruleId = "diff-shape-mixed-concerns";
  v.severity = severity_of(table);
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
