#include "core/checkers/tsc.hpp"

#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/checkers/change_program.hpp"
#include "core/checkers/tsconfig.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::checkers::tsc {
namespace {

constexpr std::string_view kPathWarning = "tsc: using PATH binary (version not pinned — results may differ from CI)";
constexpr std::size_t kSnippetChars = 90;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool take(std::string_view& rest, std::string_view literal) {
  if (!rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

// "TS<digits>: " at the front of `rest`; returns the code.
std::optional<std::string_view> take_code(std::string_view& rest) {
  std::string_view start = rest;
  if (!take(rest, "TS")) return std::nullopt;
  auto digits = util::take_digits(rest);
  if (!digits || !take(rest, ": ")) {
    rest = start;
    return std::nullopt;
  }
  return start.substr(0, 2 + digits->size());
}

// `^(.+?)\((\d+),(\d+)\): error (TS\d+): (.*)$` — the file is the shortest prefix
// after which the rest matches.
std::optional<Diagnostic> match_diagnostic(std::string_view line) {
  for (std::size_t open = line.find('(', 1); open != std::string_view::npos; open = line.find('(', open + 1)) {
    std::string_view rest = line.substr(open + 1);
    auto line_digits = util::take_digits(rest);
    if (!line_digits || !take(rest, ",") || !util::take_digits(rest) || !take(rest, "): error ")) continue;
    auto code = take_code(rest);
    if (!code) continue;
    Diagnostic d;
    d.file = std::string(line.substr(0, open));
    for (char& c : d.file)
      if (c == '\\') c = '/';
    d.code = std::string(*code);
    d.message = std::string(rest);
    auto [ptr, ec] = std::from_chars(line_digits->data(), line_digits->data() + line_digits->size(), d.line);
    if (ec != std::errc() || ptr != line_digits->data() + line_digits->size()) d.line = 1;
    return d;
  }
  return std::nullopt;
}

// `^\s+\S`
bool is_continuation(std::string_view line) {
  std::string_view trimmed = util::trim(line);
  return !trimmed.empty() && trimmed.data() != line.data();
}

struct Program {
  std::string path;
  bool fromPath = false;
};

std::optional<Program> find_program(const Config& config) {
  if (auto local = localBin(config.root, "tsc")) return Program{*local, false};
  if (auto found = path_fallback("tsc")) return Program{*found, true};
  return std::nullopt;
}

bool incremental_setting(const util::Json& table) {
  if (!table.is_object()) return true;
  auto it = table.find("incremental");
  return !(it != table.end() && it->is_boolean() && !it->get<bool>());
}

Violation to_violation(SourceLines& lines, const Diagnostic& d) {
  Violation v;
  v.ruleId = "tsc-" + d.code;
  v.severity = "high";
  v.category = "types";
  v.file = d.file;
  v.line = d.line;
  v.lineText = lines.line(d.file, d.line);
  v.snippet = std::string(util::cut_code_points(util::trim(d.message), kSnippetChars));
  v.resolution = "Fix the type error — do not suppress.";
  v.engine = "checker:tsc";
  return v;
}

// `checked` is the configuration tsc is given: the project's own, or the one derived
// for a change (whose build information is kept apart from the whole project's).
void check_project(const Config& config, const util::Json& table, const std::string& program,
                   const std::string& project, const std::string& checked, const std::optional<std::string>& cache,
                   CheckerOutput& out) {
  const std::string label = "tsc(" + project + ") failed: ";
  const bool derived = checked != util::join(config.root, project).string();
  std::vector<std::string> args{"--noEmit", "--pretty", "false", "-p", checked};
  if (cache) {
    // Keyed by the project and the compiler: tsc keeps the options and every input's
    // hash in the file itself and checks again what they invalidate.
    const std::string name = std::string(derived ? "tsc-change-" : "tsc-") + build_info_key(project) + "-" +
                             cache_key({tool_fingerprint(program)}) + ".tsbuildinfo";
    args.insert(args.end(), {"--incremental", "--tsBuildInfoFile", (std::filesystem::path(*cache) / name).string()});
  }
  util::ToolOutput result = runTool(program, args, config.root, tool_limits(table));
  if (!result.started) {
    out.errors.push_back(label + (result.startError.empty() ? "spawn failed" : result.startError));
    return;
  }
  auto globals = parse_global_errors(result.out);
  for (const auto& g : globals) out.errors.push_back(label + g.code + ": " + g.text);
  auto diagnostics = parse_diagnostics(result.out);
  SourceLines lines(config.root);
  for (const auto& d : diagnostics) {
    if (is_config_diagnostic(d))
      out.errors.push_back(label + d.file + ":" + std::to_string(d.line) + ": " + d.code + ": " +
                           std::string(util::trim(d.message)));
    else out.violations.push_back(to_violation(lines, d));
  }
  // tsc exits non-zero only with diagnostics to show; without any, it did not check.
  if (result.termSignal) {
    out.errors.push_back(label + result.status_text());
  } else if (result.exitCode != 0 && globals.empty() && diagnostics.empty()) {
    std::string excerpt = first_nonblank_line(result.err);
    if (excerpt.empty()) excerpt = first_nonblank_line(result.out);
    out.errors.push_back(label + result.status_text() + (excerpt.empty() ? " with no diagnostics" : ": " + excerpt));
  }
}

}  // namespace

std::vector<Diagnostic> parse_diagnostics(std::string_view output) {
  std::vector<Diagnostic> found;
  for (std::string_view line : util::split_lines(output)) {
    if (auto d = match_diagnostic(line)) {
      found.push_back(std::move(*d));
    } else if (!found.empty() && is_continuation(line)) {
      std::string& message = found.back().message;
      if (!message.empty()) message += ' ';
      message += util::trim(line);
    }
  }
  return found;
}

std::vector<GlobalError> parse_global_errors(std::string_view output) {
  std::vector<GlobalError> found;
  for (std::string_view line : util::split_lines(output)) {
    if (!take(line, "error ")) continue;
    if (auto code = take_code(line)) found.push_back({std::string(*code), std::string(line)});
  }
  return found;
}

std::vector<std::string> project_list(const util::Json& table) {
  if (table.is_object()) {
    auto it = table.find("tsconfig");
    if (it != table.end() && it->is_string()) return {it->get<std::string>()};
    if (it != table.end() && it->is_array()) {
      std::vector<std::string> projects;
      for (const auto& element : *it)
        if (element.is_string()) projects.push_back(element.get<std::string>());
      return projects;
    }
  }
  return {"tsconfig.json"};
}

std::string build_info_key(std::string_view project) {
  std::string key;
  bool in_run = false;
  for (char c : project) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '.' || c == '-';
    if (keep) {
      key += c;
      in_run = false;
    } else if (!in_run) {
      key += '_';
      in_run = true;
    }
  }
  return key;
}

bool is_config_diagnostic(const Diagnostic& diagnostic) {
  std::string_view file = diagnostic.file;
  return file.size() >= 5 && util::to_lower_ascii(file.substr(file.size() - 5)) == ".json";
}

Availability detect(const Config& config, const util::Json& table) {
  for (const auto& project : project_list(table)) {
    std::error_code ec;
    if (!std::filesystem::exists(util::join(config.root, project), ec)) return {false, "no " + project};
  }
  // A solution-style configuration stands for its references: a missing one would have
  // the checker pass without checking what it names.
  for (const auto& project : tsconfig::checked_projects(config.root, project_list(table))) {
    std::error_code ec;
    if (!std::filesystem::exists(util::join(config.root, project), ec)) return {false, "no " + project};
  }
  if (!find_program(config)) return {false, "no tsc binary (local or PATH)"};
  return {true, std::nullopt};
}

CheckerOutput run(const Config& config, const util::Json& table, const CheckerContext& context) {
  CheckerOutput out;
  auto program = find_program(config);
  if (!program) return out;
  if (program->fromPath) out.errors.emplace_back(kPathWarning);
  std::optional<std::string> cache;
  if (incremental_setting(table)) {
    if (auto dir = toolCacheDir(config.root)) cache = *dir;
    else out.errors.push_back("tsc runs without incremental build information: " + dir.error());
  }
  // A solution-style configuration checks nothing itself: its references are checked.
  // A change is checked in the projects that may hold one of its files: only findings
  // in those files block, and a project holding none of them has none to give.
  for (const auto& project : tsconfig::checked_projects(config.root, project_list(table))) {
    if (stopped_at_time_limit(out)) break;
    const std::string whole = util::join(config.root, project).string();
    if (!context.files) {
      check_project(config, table, program->path, project, whole, cache, out);
      continue;
    }
    if (!tsconfig::may_hold(config.root, project, *context.files)) continue;
    // With build information to keep, a change is checked in a program of its own files
    // and what they need, which answers for them as the whole project does.
    if (!cache) {
      check_project(config, table, program->path, project, whole, cache, out);
      continue;
    }
    auto derived = change_program::derive(config.root, program->path, project, *context.files, tool_limits(table));
    if (!derived && stopped_at_time_limit({{}, {derived.error()}})) {
      out.errors.push_back("tsc(" + project + ") failed: " + derived.error());
    } else if (!derived) {
      out.errors.push_back("tsc checks " + project + " whole: " + derived.error());
      check_project(config, table, program->path, project, whole, cache, out);
    } else if (*derived) {
      check_project(config, table, program->path, project, util::path_text((*derived)->config), cache, out);
    }
  }
  return out;
}

CheckerEntry checker() { return {"tsc", detect, run}; }

}  // namespace kestrane::checkers::tsc
