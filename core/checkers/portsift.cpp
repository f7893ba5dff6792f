/*
 * Finds the portsift scanner, runs it over the configured roots and turns its JSON report into
 * boundary violations. find_program builds an ordered list of candidate paths: the repository's
 * table, the environment, the tool installation, then the repository's build outputs. It returns
 * the first one that exists, and detect and run both call it. run passes an optional rules file
 * from the config directory and every root, while parse_report passes string errors through and
 * keeps only well-formed violation elements.
 */
#include "core/checkers/portsift.hpp"

#include <cstdlib>

#include "core/tool_root.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::portsift {
namespace {

constexpr std::size_t kSnippetChars = 90;
constexpr const char* kResolution =
    "Route I/O through a service layer / API client — the component depends on the abstraction, not the "
    "transport.";

// nullopt when the key is missing or its value is not a string; an empty string is returned as it
// is.
std::optional<std::string> string_member(const util::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One element of "violations"; nullopt when the element is dropped.
std::optional<Violation> finding_violation(const util::Json& element) {
  // A missing severity defaults to critical. A present severity other than the three listed
  // levels, such as "low" or "Critical", drops the whole element.
  std::string severity = "critical";
  if (auto given = string_member(element, "severity")) {
    if (*given != "critical" && *given != "high" && *given != "medium") return std::nullopt;
    severity = *given;
  }
  auto file = string_member(element, "file");
  // A missing or empty file also drops the element, whereas rule and message only fall back to
  // defaults.
  if (!file || file->empty()) return std::nullopt;
  std::string rule = string_member(element, "rule").value_or("unknown");
  std::uint32_t line = 1;
  // Example: 12 gives 12, while -1, 5000000000, 3.5 (not an integer) or a missing key give 1.
  if (auto it = element.find("line"); it != element.end() && it->is_number_integer()) {
    // Non-negative values that do not fit the line field fall back to 1 as well.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= UINT32_MAX)
      line = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    else if (!it->is_number_unsigned() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= UINT32_MAX)
      line = static_cast<std::uint32_t>(it->get<std::int64_t>());
  }
  // Without a message the rule name is used, so the snippet falls back to "unknown" when both are
  // missing.
  std::string message = string_member(element, "message").value_or(rule);

  Violation v;
  v.ruleId = "portsift-" + rule;
  v.severity = std::move(severity);
  v.category = "boundary";
  v.file = std::move(*file);
  v.line = line;
  // The line text is the scanner's own snippet rather than a read of the file; empty when absent.
  v.lineText = string_member(element, "snippet").value_or("");
  v.snippet = std::string(util::cut_code_points(message, kSnippetChars));
  v.resolution = kResolution;
  v.engine = "checker:portsift";
  return v;
}

}  // namespace

std::optional<std::string> find_program(const Config& config, const util::Json& table) {
  // In PATH-only mode the places the repository chooses (its configuration, its own
  // build tree) are passed over; the environment and the tool's installation remain.
  const bool repository = !path_tools_only();
  // Order matters because the first existing path wins: a table bin overrides $PORTSIFT_BIN, which
  // overrides the installed copy.
  std::vector<std::string> tried;
  // A bin only counts when the table is an object and its bin value is a string; it is joined to
  // the root.
  if (repository && table.is_object())
    if (auto bin = string_member(table, "bin")) tried.push_back(util::join(config.root, *bin).string());
  // An empty PORTSIFT_BIN is ignored like an unset one. A set value is used as given, not joined
  // to the root.
  if (const char* env = std::getenv("PORTSIFT_BIN"); env != nullptr && *env != '\0') tried.emplace_back(env);
  tried.push_back(util::join(tool_root(), "bin/portsift").string());
  if (repository) {
    tried.push_back(util::join(config.root, "tools/portsift/target/release/portsift").string());
    tried.push_back(util::join(config.root, "tools/portsift/target/debug/portsift").string());
  }
  // Only presence is checked, so a candidate that exists but cannot start surfaces later as run's
  // error.
  for (auto& path : tried)
    if (util::entry_exists(path)) return std::move(path);
  return std::nullopt;
}

CheckerOutput parse_report(const util::Json& output) {
  CheckerOutput out;
  // A non-object report gives no errors and no violations.
  if (!output.is_object()) return out;
  if (auto errors = output.find("errors"); errors != output.end() && errors->is_array())
    for (const auto& error : *errors)
      if (error.is_string()) out.errors.push_back(error.get<std::string>());
  if (auto violations = output.find("violations"); violations != output.end() && violations->is_array())
    for (const auto& element : *violations)
      if (element.is_object())
        if (auto v = finding_violation(element)) out.violations.push_back(std::move(*v));
  return out;
}

Availability detect(const Config& config, const util::Json& table) {
  if (find_program(config, table)) return {true, std::nullopt};
  return {false,
          "no portsift binary (build tools/portsift: cargo build --release --manifest-path tools/portsift/Cargo.toml)"};
}

CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext&) {
  auto program = find_program(config, table);
  // Repeats the lookup because the binary may be gone since detect, and reports its absence as an
  // error.
  if (!program) return {{}, {"no portsift binary"}};
  std::vector<std::string> args;
  std::string rules = "portsift.json";
  if (table.is_object())
    if (auto given = string_member(table, "rules")) rules = *given;
  // The rules file is resolved against configDir, not the root. When it does not exist, the
  // scanner runs with no --config at all.
  if (auto rules_path = util::join(config.configDir, rules); util::entry_exists(rules_path))
    args = {"--config", rules_path.string()};
  // Each root is one argument, placed after the options.
  args.insert(args.end(), config.roots.begin(), config.roots.end());
  auto output = runJsonTool("portsift", *program, args, config.root, tool_limits(table));
  if (!output) return {{}, {std::move(output.error())}};
  return parse_report(*output);
}

CheckerEntry checker() { return {"portsift", detect, run}; }

}  // namespace kestrane::checkers::portsift
