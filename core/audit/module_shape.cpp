/*
 * Builds the "Module shape" section from two kinds of check. First, per-file text checks run over
 * contents: barrel detection and shallow export surfaces. Second, graph checks run over the
 * depcruise module list: fan-out gods and single-consumer modules. Barrels found in the first pass
 * are exempt from the graph findings. When the graph cannot be used, a notice is appended to the
 * caller's vector. The section is cut to twenty lines.
 */
#include "core/audit/module_shape.hpp"

#include <set>
#include <unordered_map>

#include "core/audit/fixed_regex.hpp"
#include "core/audit/git.hpp"
#include "core/checkers/depcruise.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {
namespace {

// Lines beyond this count are dropped, together with their rows.
constexpr std::size_t kMaxFindings = 20;
// With 5 declarations, at least 5 × 0.9, that is all 5, must be exported; with 10, at least 9.
constexpr std::uint64_t kMinDeclarations = 5;
constexpr double kShallowRatio = 0.9;
// A module importing at least this many distinct in-project modules is reported as a fan-out god.
constexpr std::size_t kFanOutGod = 8;

bool is_significant(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.starts_with('*')) return false;
  return trimmed.size() <= 1 || !(trimmed.starts_with("//") || trimmed.starts_with("/*"));
}

struct Module {
  std::string source{};
  std::vector<std::string> dependencies{};
};

}  // namespace

namespace {

std::string_view repaired_text(std::string_view text, std::string& repaired) {
  if (util::is_valid_utf8(text)) return text;
  repaired = util::lossy_utf8(text);
  return repaired;
}

}  // namespace

// A file is a barrel when every significant line is a re-export; a file with no significant line
// is not.
bool is_barrel(std::string_view text) {
  std::string repaired;
  std::uint64_t significant = 0, reexports = 0;
  for (auto line : util::split_lines(repaired_text(text, repaired))) {
    auto trimmed = util::trim(line);
    if (!is_significant(trimmed)) continue;
    ++significant;
    // The first significant line that is not a re-export settles the answer as false.
    if (!find_fixed(FixedPattern::Barrel, trimmed)) return false;
    ++reexports;
  }
  return significant > 0 && reexports == significant;
}

std::vector<Finding> text_findings(const std::string& path, std::string_view text) {
  std::string repaired;
  std::uint64_t declarations = 0, exported = 0;
  for (auto line : util::split_lines(repaired_text(text, repaired))) {
    // The untrimmed line is matched and the pattern is anchored at ^, so indented declarations are
    // not counted.
    if (auto match = find_fixed(FixedPattern::Declaration, line)) {
      ++declarations;
      if (match->group1) ++exported;
    }
  }
  std::vector<Finding> findings;
  if (declarations >= kMinDeclarations &&
      static_cast<double>(exported) / static_cast<double>(declarations) >= kShallowRatio)
    findings.push_back({"shallow export surface: " + path + " (" + std::to_string(exported) + "/" +
                            std::to_string(declarations) + " exported)",
                        Row{{"kind", "shallowExportSurface"},
                            {"path", path},
                            {"exported", exported},
                            {"declarations", declarations}}});
  return findings;
}

// Returns nullopt when the output lacks a "modules" array, which the caller reports as a notice.
std::optional<std::vector<Finding>> graph_findings(const util::Json& output, const std::set<std::string>& barrels) {
  if (!output.is_object()) return std::nullopt;
  auto it = output.find("modules");
  if (it == output.end() || !it->is_array()) return std::nullopt;

  std::vector<Module> modules;
  for (const auto& element : *it) {
    if (!element.is_object()) continue;
    auto source = element.find("source");
    if (source == element.end() || !source->is_string()) continue;
    Module module{.source = source->get<std::string>()};
    // Any source path containing "node_modules" is left out of the graph entirely.
    if (module.source.find("node_modules") != std::string::npos) continue;
    if (auto deps = element.find("dependencies"); deps != element.end() && deps->is_array())
      for (const auto& dep : *deps)
        if (dep.is_object())
          if (auto resolved = dep.find("resolved"); resolved != dep.end() && resolved->is_string())
            module.dependencies.push_back(resolved->get<std::string>());
    modules.push_back(std::move(module));
  }

  std::set<std::string> in_project;
  for (const auto& m : modules) in_project.insert(m.source);
  std::vector<std::size_t> out(modules.size(), 0);
  std::unordered_map<std::string, std::size_t> in;
  // out counts distinct in-project targets, ignoring self-imports; in counts, for each target, how
  // many modules import it.
  for (std::size_t i = 0; i < modules.size(); ++i) {
    std::set<std::string> targets;
    for (const auto& dep : modules[i].dependencies)
      if (dep != modules[i].source && in_project.contains(dep)) targets.insert(dep);
    out[i] = targets.size();
    for (const auto& target : targets) ++in[target];
  }
  std::vector<Finding> findings;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::string& source = modules[i].source;
    // Barrels get no graph findings but still count as consumers of the modules they re-export.
    if (barrels.contains(source)) continue;
    if (out[i] >= kFanOutGod)
      findings.push_back({"fan-out god: " + source + " (out=" + std::to_string(out[i]) + ")",
                          Row{{"kind", "fanOutGod"}, {"path", source}, {"out", out[i]}}});
    auto consumers = in.find(source);
    // A module is single-consumer when exactly one module imports it and it imports at least one
    // itself.
    if (out[i] >= 1 && consumers != in.end() && consumers->second == 1)
      findings.push_back({"single-consumer: " + source + " (in=1 out=" + std::to_string(out[i]) + ")",
                          Row{{"kind", "singleConsumer"}, {"path", source}, {"in", 1}, {"out", out[i]}}});
  }
  return findings;
}

AuditSection module_shape_section(const Config& config, const std::map<std::string, std::string>& contents,
                                  std::vector<std::string>& notices) {
  AuditSection section{.title = "Module shape", .id = "moduleShape"};
  std::set<std::string> barrels;
  for (const auto& [path, text] : contents) {
    if (is_barrel(text)) {
      barrels.insert(path);
      continue;
    }
    // Text findings are added first, in path order, so the cap below drops graph findings before
    // them.
    for (auto& finding : text_findings(path, text)) section.add(std::move(finding.line), std::move(finding.row));
  }

  auto entry = config.checkers.find("depcruise");
  if (entry == config.checkers.end()) {
    notices.push_back("module graph skipped (no depcruise config)");
  } else {
    auto output = checkers::depcruise::runDepcruise(config, *entry->second);
    std::optional<std::vector<Finding>> graph;
    if (output) graph = graph_findings(*output, barrels);
    if (graph)
      for (auto& finding : *graph) section.add(std::move(finding.line), std::move(finding.row));
    else
      notices.push_back("module graph skipped (" + (output ? std::string("no depcruise output") : output.error()) +
                        ")");
  }
  // lines and rows are cut together so each line keeps its row.
  if (section.lines.size() > kMaxFindings) {
    section.lines.resize(kMaxFindings);
    section.rows.resize(kMaxFindings);
  }
  return section;
}

}  // namespace kestrane::audit
