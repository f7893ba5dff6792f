#include "core/checkers/depcruise.hpp"

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::depcruise {
namespace {

constexpr std::size_t kSnippetChars = 90;

std::string string_member(const util::Json& object, const char* key, const char* fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

}  // namespace

std::vector<Breach> parse_breaches(const util::Json& output) {
  std::vector<Breach> breaches;
  if (!output.is_object()) return breaches;
  auto summary = output.find("summary");
  if (summary == output.end() || !summary->is_object()) return breaches;
  auto violations = summary->find("violations");
  if (violations == summary->end() || !violations->is_array()) return breaches;
  for (const auto& element : *violations) {
    if (!element.is_object()) continue;
    Breach breach{"unknown", "error", string_member(element, "from", ""), string_member(element, "to", "")};
    if (auto rule = element.find("rule"); rule != element.end() && rule->is_object()) {
      breach.rule = string_member(*rule, "name", "unknown");
      breach.severity = string_member(*rule, "severity", "error");
    }
    breaches.push_back(std::move(breach));
  }
  return breaches;
}

std::vector<Violation> breach_violations(const std::vector<Breach>& breaches) {
  std::vector<Violation> found;
  for (const auto& breach : breaches) {
    if (breach.from.empty()) continue;
    if (breach.severity != "error" && breach.severity != "warn") continue;
    Violation v;
    v.ruleId = "depcruise-" + breach.rule;
    // The rules' own severities: an "error" blocks, a "warn" is shown where medium
    // findings are.
    v.severity = breach.severity == "error" ? "critical" : "medium";
    v.category = "architecture";
    v.file = breach.from;
    v.line = 1;
    std::string snippet = breach.from + " → " + breach.to + " violates " + breach.rule;
    v.snippet = std::string(util::cut_code_points(snippet, kSnippetChars));
    v.resolution = "Respect the dependency rule — restructure the import, do not relax the rule.";
    v.engine = "checker:depcruise";
    found.push_back(std::move(v));
  }
  return found;
}

bool is_orphan_breach(const Breach& breach) {
  return breach.from == breach.to || breach.rule.find("orphan") != std::string::npos;
}

std::optional<std::string> rules_file(const Config& config, const util::Json& table) {
  std::vector<std::filesystem::path> tried;
  if (table.is_object())
    if (auto it = table.find("rules"); it != table.end() && it->is_string())
      tried.push_back(util::join(config.configDir, it->get<std::string>()));
  tried.push_back(util::join(config.configDir, "depcruise.cjs"));
  for (const char* name : {".dependency-cruiser.js", ".dependency-cruiser.cjs", ".dependency-cruiser.json"})
    tried.push_back(util::join(config.root, name));
  for (const auto& path : tried)
    if (util::entry_exists(path)) return path.string();
  return std::nullopt;
}

// Its rules file is a JavaScript module, and a JSON one may still name webpack or babel
// configurations to load: the repository's own code either way.
constexpr std::string_view kLoadsRepositoryCode = "depcruise loads code from the repository (KESTRANE_PATH_TOOLS_ONLY)";

std::expected<util::Json, std::string> runDepcruise(const Config& config, const util::Json& table,
                                                    const std::vector<std::string>& files) {
  if (path_tools_only()) return std::unexpected(std::string(kLoadsRepositoryCode));
  auto program = localBin(config.root, "depcruise");
  if (!program) return std::unexpected(std::string("no local depcruise binary"));
  auto rules = rules_file(config, table);
  if (!rules) return std::unexpected(std::string("no depcruise rules file"));
  std::vector<std::string> args{"--config", *rules, "--output-type", "json"};
  if (files.empty()) args.insert(args.end(), config.roots.begin(), config.roots.end());
  else args.insert(args.end(), files.begin(), files.end());
  return runJsonTool("depcruise", *program, args, config.root, tool_limits(table));
}

Availability detect(const Config& config, const util::Json& table) {
  if (path_tools_only()) return {false, std::string(kLoadsRepositoryCode)};
  if (!localBin(config.root, "depcruise")) return {false, "no local depcruise binary"};
  if (!rules_file(config, table)) return {false, "no depcruise rules file"};
  return {true, std::nullopt};
}

CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context) {
  CheckerOutput out;
  // A change is cruised from its own files, which are followed into what they import:
  // every rule about a module's dependencies (and the cycles through it) sees the same
  // graph from it as a whole-project cruise.
  std::vector<std::string> files;
  if (context.files) {
    for (const auto& file : *context.files)
      if (util::entry_exists(util::join(config.root, file))) files.push_back(file);
    if (files.empty()) return out;
  }
  auto output = runDepcruise(config, table, files);
  if (!output) {
    out.errors.push_back(std::move(output.error()));
    return out;
  }
  auto breaches = parse_breaches(*output);
  // Who depends on a module is known only from the whole project: a partial cruise
  // would take a changed module that others import for an orphan.
  if (!files.empty()) std::erase_if(breaches, [](const Breach& b) { return is_orphan_breach(b); });
  out.violations = breach_violations(breaches);
  return out;
}

CheckerEntry checker() { return {"depcruise", detect, run}; }

}  // namespace kestrane::checkers::depcruise
