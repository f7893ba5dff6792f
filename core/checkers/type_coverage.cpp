#include "core/checkers/type_coverage.hpp"

#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/checkers/change_program.hpp"
#include "core/checkers/tsconfig.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::type_coverage {
namespace {

constexpr std::size_t kSnippetChars = 90;
constexpr std::array<std::string_view, 4> kExtensions{".ts", ".tsx", ".mts", ".cts"};

bool take(std::string_view& rest, char c) {
  if (rest.empty() || rest.front() != c) return false;
  rest.remove_prefix(1);
  return true;
}

// ":<line>:<col>[:] <text>" after the file name.
std::optional<Finding> match_location(std::string_view file, std::string_view rest) {
  if (!take(rest, ':')) return std::nullopt;
  auto line_digits = util::take_digits(rest);
  if (!line_digits || !take(rest, ':') || !util::take_digits(rest)) return std::nullopt;
  take(rest, ':');
  if (!take(rest, ' ')) return std::nullopt;
  Finding f;
  f.file = std::string(file);
  f.text = std::string(rest);
  auto [ptr, ec] = std::from_chars(line_digits->data(), line_digits->data() + line_digits->size(), f.line);
  if (ec != std::errc() || ptr != line_digits->data() + line_digits->size()) f.line = 1;
  return f;
}

// `^(.+?\.(?:ts|tsx|mts|cts)):(\d+):(\d+):? (.*)$` — the file is the shortest prefix
// after which the rest matches.
std::optional<Finding> match_finding(std::string_view line) {
  for (std::size_t end = 2; end <= line.size(); ++end) {
    std::string_view file = line.substr(0, end);
    for (std::string_view ext : kExtensions) {
      if (file.size() <= ext.size() || !file.ends_with(ext)) continue;
      if (auto f = match_location(file, line.substr(end))) return f;
    }
  }
  return std::nullopt;
}

// The root as configured, then its canonical form: the tool prints real paths, so a
// root reached through a symbolic link would otherwise never match.
std::vector<std::string> root_forms(const std::string& root) {
  std::vector<std::string> forms{root};
  std::error_code ec;
  auto canonical = std::filesystem::canonical(root, ec);
  if (!ec && canonical.string() != root) forms.push_back(util::path_text(canonical));
  return forms;
}

}  // namespace

std::vector<Finding> parse_output(std::string_view output, const std::vector<std::string>& roots) {
  std::vector<Finding> found;
  for (std::string_view raw : util::split_lines(output)) {
    auto f = match_finding(util::trim(raw));
    if (!f) continue;
    for (char& c : f->file)
      if (c == '\\') c = '/';
    for (const auto& root : roots) {
      if (f->file.size() > root.size() && f->file.starts_with(root) && f->file[root.size()] == '/') {
        f->file.erase(0, root.size() + 1);
        break;
      }
    }
    found.push_back(std::move(*f));
  }
  return found;
}

Violation to_violation(SourceLines& lines, const Finding& finding) {
  Violation v;
  v.ruleId = "type-coverage-uncovered";
  v.severity = "high";
  v.category = "types";
  v.file = finding.file;
  v.line = finding.line;
  v.lineText = lines.line(finding.file, finding.line);
  v.snippet = std::string(util::cut_code_points("implicitly any: " + finding.text, kSnippetChars));
  v.resolution = "Type this expression precisely.";
  v.engine = "checker:type-coverage";
  return v;
}

Availability detect(const Config& config, const util::Json&) {
  std::error_code ec;
  if (!std::filesystem::exists(util::join(config.root, "tsconfig.json"), ec)) return {false, "no tsconfig.json"};
  if (!tool_program(config.root, "type-coverage")) return {false, no_tool_reason("type-coverage")};
  return {true, std::nullopt};
}

namespace {

// What one run measures: the project's configuration as the tool is given it (empty:
// the tool's own choice, tsconfig.json), and for a change the configuration derived
// for it with the files to measure.
struct Measured {
  std::string project;
  std::string checked;             // the configuration passed; empty: `project`
  std::vector<std::string> files;  // empty: every file
};

// One run over `measured`.
void measure_project(const Config& config, const ToolLimits& limits, const std::string& program,
                     const Measured& measured, CheckerOutput& out) {
  const std::string label = "type-coverage failed: ";
  const std::string& project = measured.project;
  std::vector<std::string> args{"--detail"};
  if (!measured.checked.empty()) args.insert(args.end(), {"-p", measured.checked});
  else if (!project.empty()) args.insert(args.end(), {"-p", project});
  // The tool's own result cache (per file, by content, cleared for a changed file's
  // dependents) is kept in the tool cache under a key of the tool and the project's
  // configuration, which the tool itself does not check.
  if (auto cache = toolCacheDir(config.root)) {
    const std::string shown = project.empty() ? std::string("tsconfig.json") : project;
    auto tsconfig = util::read_file(util::join(config.root, shown));
    const std::string key = cache_key({"type-coverage", tool_fingerprint(program), shown, tsconfig.value_or("")});
    args.insert(args.end(),
                {"--cache", "--cache-directory", util::path_text(util::join(*cache, "type-coverage-" + key))});
  }
  if (!measured.files.empty()) {
    args.emplace_back("--");
    args.insert(args.end(), measured.files.begin(), measured.files.end());
  }
  util::ToolOutput result = runTool(program, args, config.root, limits);
  if (!result.started) {
    out.errors.push_back(label + (result.startError.empty() ? "spawn failed" : result.startError));
    return;
  }
  auto findings = parse_output(result.out, root_forms(config.root));
  SourceLines lines(config.root);
  for (const auto& finding : findings) out.violations.push_back(to_violation(lines, finding));
  // A failing run that names no expression (the compiler API would not load, the tool
  // crashed) measured nothing; passing it as clean would hide every `any`.
  if (result.termSignal) {
    out.errors.push_back(label + result.status_text());
  } else if (result.exitCode != 0 && findings.empty()) {
    std::string excerpt = first_nonblank_line(result.out);
    if (excerpt.empty()) excerpt = first_nonblank_line(result.err);
    out.errors.push_back(label + result.status_text() + (excerpt.empty() ? " with no findings" : ": " + excerpt));
  }
}

// A change is measured in the program tsc checks for it (its files and what they
// need; change_program), only in its own files, when there is a tool cache (the whole
// project's run is what a run without one stays) and a compiler to derive it with.
void measure_change(const Config& config, const util::Json& table, const std::string& program,
                    const std::string& project, const std::vector<std::string>& files, CheckerOutput& out) {
  const std::string shown = project.empty() ? std::string("tsconfig.json") : project;
  auto tsc = tool_program(config.root, "tsc");
  if (!tsc || !toolCacheDir(config.root)) {
    measure_project(config, tool_limits(table), program, {project, {}, {}}, out);
    return;
  }
  auto derived = change_program::derive(config.root, *tsc, shown, files, tool_limits(table));
  if (!derived && stopped_at_time_limit({{}, {derived.error()}})) {
    out.errors.push_back("type-coverage failed: " + derived.error());
  } else if (!derived) {
    out.errors.push_back("type-coverage measures " + shown + " whole: " + derived.error());
    measure_project(config, tool_limits(table), program, {project, {}, {}}, out);
  } else if (*derived) {
    measure_project(config, tool_limits(table), program,
                    {project, util::path_text((*derived)->config), (*derived)->files}, out);
  }
}

}  // namespace

CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context) {
  CheckerOutput out;
  auto program = tool_program(config.root, "type-coverage");
  if (!program) return out;
  // A solution-style tsconfig.json holds no file: its referenced projects are measured
  // (for a change, those that may hold one of its files), as tsc checks them.
  std::vector<std::string> projects{std::string()};
  if (tsconfig::solution_references(config.root, "tsconfig.json"))
    projects = tsconfig::checked_projects(config.root, {"tsconfig.json"});
  for (const auto& project : projects) {
    if (stopped_at_time_limit(out)) break;
    if (!context.files) {
      measure_project(config, tool_limits(table), *program, {project, {}, {}}, out);
      continue;
    }
    if (!project.empty() && !tsconfig::may_hold(config.root, project, *context.files)) continue;
    measure_change(config, table, *program, project, *context.files, out);
  }
  return out;
}

CheckerEntry checker() { return {"type-coverage", detect, run}; }

}  // namespace kestrane::checkers::type_coverage
