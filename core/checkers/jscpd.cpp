#include "core/checkers/jscpd.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "core/checkers/clone_index.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/temp_dir.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::jscpd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSnippetChars = 90;
constexpr std::uint64_t kDefaultMinTokens = 50;

// A non-negative integer of either JSON integer kind (signed when built from a TOML value).
std::optional<std::uint64_t> as_count(const util::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint32_t> as_u32(const util::Json& value) {
  auto n = as_count(value);
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// `key` when it is a non-negative integer, else `<locKey>.line`, else 1.
std::uint32_t side_line(const util::Json& side, const char* key, const char* loc_key) {
  if (auto it = side.find(key); it != side.end())
    if (auto n = as_u32(*it)) return *n;
  if (auto loc = side.find(loc_key); loc != side.end() && loc->is_object())
    if (auto line = loc->find("line"); line != loc->end())
      if (auto n = as_u32(*line)) return *n;
  return 1;
}

CloneSide parse_side(const util::Json& clone, const char* key) {
  CloneSide side;
  auto it = clone.find(key);
  if (it == clone.end() || !it->is_object()) return side;
  if (auto name = it->find("name"); name != it->end() && name->is_string()) side.name = name->get<std::string>();
  side.start = side_line(*it, "start", "startLoc");
  side.end = side_line(*it, "end", "endLoc");
  return side;
}

Violation to_violation(SourceLines& sources, const CloneSide& at, const CloneSide& other, std::uint32_t lines) {
  Violation v;
  v.ruleId = "jscpd-clone";
  v.severity = "high";
  v.category = "duplication";
  v.file = at.name;
  v.line = at.start;
  v.lineText = sources.line(at.name, at.start);
  std::string snippet = "duplicates " + other.name + ":" + std::to_string(other.start) + "-" +
                        std::to_string(other.end) + " (" + std::to_string(lines) + " lines)";
  v.snippet = std::string(util::cut_code_points(snippet, kSnippetChars));
  v.resolution = "Extract a shared util / import the existing implementation.";
  v.engine = "checker:jscpd";
  return v;
}

// The detector takes its paths as glob patterns after checking that each names a file
// by its plain name: a name with pattern characters (`src/[id].tsx`) cannot be given
// either way, so its directory is scanned in its place.
std::string scan_path(const std::string& path) {
  if (path.find_first_of("\\()[]{}*?!+@|^") == std::string::npos) return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : scan_path(path.substr(0, slash));
}

// Each file's place in the list the detector's file search makes of the roots: breadth
// first, a directory's entries in byte order of their names (node lists a directory
// sorted), root after root. The
// detector pairs a fragment with the first file that held it in that order, so a change
// compared with a few files must hand them over in the same order to get the same pairs.
std::unordered_map<std::string, std::size_t> scan_positions(const Config& config) {
  std::unordered_map<std::string, std::size_t> positions;
  for (std::size_t r = 0; r < config.roots.size() && r < config.rootPaths.size(); ++r) {
    std::deque<std::pair<fs::path, std::string>> queue{{fs::path(config.rootPaths[r]), config.roots[r]}};
    while (!queue.empty()) {
      auto [dir, shown] = std::move(queue.front());
      queue.pop_front();
      std::vector<fs::directory_entry> entries;
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
      std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().native() < b.path().filename().native();
      });
      for (const auto& entry : entries) {
        std::string name = util::path_text(entry.path().filename());
        std::string rel = (shown.empty() || shown == ".") ? name : shown + "/" + name;
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) {
          if (name != "node_modules") queue.emplace_back(entry.path(), rel);
        } else {
          positions.emplace(fs::path(rel).lexically_normal().generic_string(), positions.size());
        }
      }
    }
  }
  return positions;
}

// The files of a change and those that could hold a clone of one of them, from the
// fingerprint index in the tool cache, in the order the detector would meet them; nullopt
// when there is no cache to keep it in, they are most of the project, or one of them has a
// name the detector reads as a pattern (the whole roots are scanned then).
std::optional<std::vector<std::string>> change_scope(const Config& config, const util::Json& table,
                                                     const std::vector<std::string>& files) {
  auto cache = toolCacheDir(config.root);
  if (!cache) return std::nullopt;
  static const std::set<std::string> kExts{".ts", ".tsx", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs"};
  const std::uint64_t tokens = min_tokens(table);
  const fs::path path = fs::path(*cache) / ("jscpd-index-" + cache_key({"clone-index 1", std::to_string(tokens)}));
  clone_index::Index index;
  if (auto bytes = util::read_file(path)) index = clone_index::deserialise(*bytes);
  auto lookup = clone_index::related_files(index, config.root, config.rootPaths, kExts, files, tokens);
  if (lookup.indexChanged)
    (void)util::write_file_atomic(path, clone_index::serialise(index), 0600, util::Durability::Unflushed);
  std::vector<std::string> scope;
  for (const auto& file : files)
    if (index.contains(file)) scope.push_back(file);
  if (scope.empty()) return scope;
  scope.insert(scope.end(), lookup.related.begin(), lookup.related.end());
  // Where most files could share a clone with the change (code made from templates),
  // naming them one by one costs the detector more than scanning the roots.
  if (scope.size() * 2 > index.size()) return std::nullopt;
  // A name the detector would read as a pattern stands for its directory, which cannot
  // be put in the scan's order.
  if (std::any_of(scope.begin(), scope.end(), [](const std::string& file) { return scan_path(file) != file; }))
    return std::nullopt;
  const auto positions = scan_positions(config);
  auto place = [&](const std::string& file) {
    auto it = positions.find(file);
    return it == positions.end() ? positions.size() : it->second;
  };
  std::stable_sort(scope.begin(), scope.end(),
                   [&](const std::string& a, const std::string& b) { return place(a) < place(b); });
  return scope;
}

// Runs the detector into `dir` and reads its report; the error is the note to show.
std::expected<util::Json, std::string> detect_clones(const Config& config, const util::Json& table,
                                                     const std::string& program, const fs::path& dir,
                                                     const std::optional<std::vector<std::string>>& scope) {
  std::vector<std::string> args;
  if (scope) {
    std::set<std::string> seen;
    for (const auto& file : *scope)
      if (std::string path = scan_path(file); seen.insert(path).second) args.push_back(std::move(path));
  } else {
    args.assign(config.roots.begin(), config.roots.end());
  }
  // Absolute names: jscpd 5 names files relative to each scan root otherwise.
  args.insert(args.end(), {"--min-tokens", std::to_string(min_tokens(table)), "--reporters", "json", "--output",
                           dir.string(), "--silent", "--absolute"});
  util::ToolOutput result = runTool(program, args, config.root, tool_limits(table));
  if (!result.started)
    return std::unexpected("jscpd failed: " +
                           (result.startError.empty() ? std::string("spawn failed") : result.startError));
  const fs::path report = dir / "jscpd-report.json";
  // With no file to compare (each shorter than its minimum of lines, say) the detector
  // ends well and writes nothing: no clones.
  if (!util::entry_exists(report) && !result.termSignal && result.exitCode == 0) return util::Json::object();
  if (!util::entry_exists(report)) return std::unexpected(std::string("jscpd produced no report"));
  auto text = util::read_file(report);
  if (!text) return std::unexpected("jscpd read error: " + text.error());
  auto json = util::parse_json(*text);
  if (!json) return std::unexpected("jscpd JSON parse error: " + json.error());
  return std::move(*json);
}

}  // namespace

std::vector<Clone> parse_report(const util::Json& report) {
  std::vector<Clone> clones;
  if (!report.is_object()) return clones;
  auto duplicates = report.find("duplicates");
  if (duplicates == report.end() || !duplicates->is_array()) return clones;
  for (const auto& element : *duplicates) {
    if (!element.is_object()) continue;
    Clone clone;
    clone.first = parse_side(element, "firstFile");
    clone.second = parse_side(element, "secondFile");
    if (auto lines = element.find("lines"); lines != element.end()) clone.lines = as_u32(*lines).value_or(0);
    clones.push_back(std::move(clone));
  }
  return clones;
}

std::string repo_relative(const std::string& name, const std::string& root) {
  const fs::path path(name);
  if (!path.is_absolute() || root.empty()) return name;
  if (auto rel = util::strip_prefix(path, root)) return rel->generic_string();
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(root, ec);
  if (!ec)
    if (auto rel = util::strip_prefix(path, canonical)) return rel->generic_string();
  return name;
}

std::uint64_t min_tokens(const util::Json& table) {
  if (!table.is_object()) return kDefaultMinTokens;
  auto it = table.find("minTokens");
  if (it == table.end()) return kDefaultMinTokens;
  return as_count(*it).value_or(kDefaultMinTokens);
}

std::vector<Violation> select_clones(const std::vector<Clone>& clones,
                                     const std::optional<std::vector<std::string>>& files, const std::string& root) {
  std::vector<Violation> found;
  std::unordered_set<std::string_view> candidates;
  if (files) candidates.insert(files->begin(), files->end());
  auto is_candidate = [&](const std::string& name) { return candidates.contains(name); };
  SourceLines sources(root);
  for (const auto& clone : clones) {
    if (!files || is_candidate(clone.first.name))
      found.push_back(to_violation(sources, clone.first, clone.second, clone.lines));
    else if (is_candidate(clone.second.name))
      found.push_back(to_violation(sources, clone.second, clone.first, clone.lines));
  }
  return found;
}

Availability detect(const Config& config, const util::Json&) {
  if (!tool_program(config.root, "jscpd")) return {false, no_tool_reason("jscpd")};
  return {true, std::nullopt};
}

CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context) {
  CheckerOutput out;
  auto program = tool_program(config.root, "jscpd");
  if (!program) return out;
  auto dir = util::ScopedTempDir::create("kestrane-jscpd-");
  if (!dir) {
    out.errors.push_back("jscpd temp dir failed: " + dir.error());
    return out;
  }
  // A change is compared with the files that could share a clone with it, not the
  // whole project: the clones it takes part in are the same.
  std::optional<std::vector<std::string>> scope;
  if (context.files) {
    scope = change_scope(config, table, *context.files);
    if (scope && scope->empty()) return out;
  }
  auto report = detect_clones(config, table, *program, dir->path(), scope);
  if (!report) {
    out.errors.push_back(std::move(report.error()));
    return out;
  }
  std::vector<Clone> clones = parse_report(*report);
  for (auto& clone : clones) {
    clone.first.name = repo_relative(clone.first.name, config.root);
    clone.second.name = repo_relative(clone.second.name, config.root);
  }
  out.violations = select_clones(clones, context.files, config.root);
  return out;
}

CheckerEntry checker() { return {"jscpd", detect, run}; }

}  // namespace kestrane::checkers::jscpd
