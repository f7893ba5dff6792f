/*
 * Answers the tsc checker's questions about a tsconfig by reading it as tsc would. strip_jsonc
 * turns the JSONC text into plain JSON for util::parse_json; solution_references and may_hold both
 * read and parse the project file that way. checked_projects expands solution-style configurations
 * through solution_references, recursing into nested ones. Every path handled is
 * repository-relative and passes through `inside`, so a reference that climbs out of the
 * repository is dropped.
 */
#include "core/checkers/tsconfig.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"

namespace kestrane::checkers::tsconfig {
namespace {

namespace fs = std::filesystem;

// At this depth a solution file is no longer expanded and is listed as a project itself.
constexpr int kMaxDepth = 8;  // solution files naming solution files

// `path` made lexically normal; nullopt when it climbs above the top level.
std::optional<std::string> inside(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (normal.empty() || normal.is_absolute()) return std::nullopt;
  // Example: "pkg/../../x" normalizes to "../x" and is refused, as is any absolute path.
  if (*normal.begin() == "..") return std::nullopt;
  return normal.generic_string();
}

}  // namespace

std::string strip_jsonc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = i;
      // A backslash skips the next character, so an escaped quote does not end the string.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      // The min keeps an unterminated string from reading past the end: it is copied up to the end
      // of the text.
      out.append(text.substr(start, std::min(i + 1, text.size()) - start));
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The comment stops at the newline, which the loop's ++i then skips, so the newline is put
      // back to keep line numbers.
      out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 1;
      // The space keeps the tokens on either side of the comment apart.
      out += ' ';
    } else if (c == ']' || c == '}') {
      // A comma before the closing bracket, with only white space between, goes.
      std::size_t back = out.find_last_not_of(" \t\r\n");
      // Strings are copied whole by the first branch, so a bracket inside a string never reaches
      // this step.
      if (back != std::string::npos && out[back] == ',') out.erase(back, 1);
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> solution_references(const std::string& root, const std::string& project) {
  auto text = util::read_text_file(util::join(root, project));
  if (!text) return std::nullopt;
  auto json = util::parse_json(strip_jsonc(*text));
  if (!json || !json->is_object()) return std::nullopt;
  auto files = json->find("files");
  auto references = json->find("references");
  // Solution-style means "files" is an empty array and there is no "include"; anything else is
  // checked as itself.
  if (files == json->end() || !files->is_array() || !files->empty() || json->contains("include")) return std::nullopt;
  if (references == json->end() || !references->is_array() || references->empty()) return std::nullopt;
  std::vector<std::string> found;
  const fs::path base = fs::path(project).parent_path();
  for (const auto& reference : *references) {
    if (!reference.is_object()) continue;
    auto path = reference.find("path");
    if (path == reference.end() || !path->is_string()) continue;
    auto named = inside(base / path->get<std::string>());
    if (!named) continue;
    std::error_code ec;
    // A reference naming a directory stands for its tsconfig.json; the error_code keeps a missing
    // path from throwing.
    if (fs::is_directory(util::join(root, *named), ec)) named = inside(fs::path(*named) / "tsconfig.json");
    if (named) found.push_back(*named);
  }
  return found;
}

bool may_hold(const std::string& root, const std::string& project, const std::vector<std::string>& files) {
  auto text = util::read_text_file(util::join(root, project));
  // An unreadable or unparsable configuration may hold anything, so the project is still checked.
  if (!text) return true;
  auto json = util::parse_json(strip_jsonc(*text));
  if (!json || !json->is_object()) return true;
  const fs::path base = fs::path(project).parent_path();
  // Each file as a path of its own, to compare whole components.
  auto below = [&](const std::string& prefix) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& file) {
      // An empty or "." prefix covers every file; comparing with prefix + "/" keeps "src" from
      // matching "srcx/a.ts".
      return prefix.empty() || prefix == "." || file == prefix || file.starts_with(prefix + "/");
    });
  };
  const auto listed = json->find("files");
  const auto include = json->find("include");
  const bool has_files = listed != json->end() && listed->is_array();
  const bool has_include = include != json->end() && include->is_array();
  // With neither key, the project covers everything below its own directory.
  if (!has_files && !has_include) return below(base.generic_string());
  if (has_files)
    for (const auto& entry : *listed)
      if (entry.is_string())
        if (auto named = inside(base / entry.get<std::string>()))
          if (std::find(files.begin(), files.end(), *named) != files.end()) return true;
  if (has_include) {
    for (const auto& entry : *include) {
      if (!entry.is_string()) continue;
      std::string pattern = entry.get<std::string>();
      pattern = pattern.substr(0, pattern.find_first_of("*?"));
      if (const auto slash = pattern.rfind('/'); !pattern.empty() && pattern.back() != '/') {
        // "src/index.ts" names a file or a directory; "src/a*" keeps its directory.
        if (entry.get<std::string>().find_first_of("*?") != std::string::npos)
          pattern = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
      }
      fs::path prefix = (base / pattern).lexically_normal();
      std::string text_prefix = prefix.generic_string();
      while (text_prefix.ends_with('/')) text_prefix.pop_back();
      if (text_prefix.starts_with("..")) return true;  // reaches above the top level: say yes
      if (below(text_prefix)) return true;
    }
  }
  return false;
}

std::vector<std::string> checked_projects(const std::string& root, const std::vector<std::string>& projects) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::function<void(const std::string&, int)> add = [&](const std::string& project, int depth) {
    auto references = depth < kMaxDepth ? solution_references(root, project) : std::nullopt;
    if (!references) {
      // A project that is not expanded is added once, in the order it is first reached.
      if (seen.insert(project).second) out.push_back(project);
      return;
    }
    // A solution is marked as seen before its references, so a reference cycle stops here.
    if (!seen.insert(project).second) return;
    for (const auto& reference : *references) add(reference, depth + 1);
  };
  for (const auto& project : projects) add(project, 0);
  return out;
}

}  // namespace kestrane::checkers::tsconfig
