#include "core/selftest/selftest.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/regex/engine.hpp"
#include "core/selftest/parser_check.hpp"
#include "core/structural/ast_grep.hpp"
#include "core/util/fs.hpp"
#include "core/util/text.hpp"

namespace kestrane::selftest {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kCanaryId = "kestrane-canary";

// Collects the lines and the failure count.
struct Report {
  SelfTestReport result;

  void line(const std::string& text) { result.lines.push_back(text); }
  void fail(const std::string& text) {
    line(text);
    ++result.failures;
  }
};

void check_regex_rules(const Config& config, Report& report) {
  for (const auto& rule : config.rules) {
    if (!rule.canary) {
      report.line("WARN " + rule.id + ": no canary — cannot prove rule still fires");
      continue;
    }
    std::shared_ptr<const regex::CompiledPattern> compiled = rule.compiled;
    if (!compiled) {
      auto fresh = regex::compile_rule_pattern(rule.pattern, rule.flags.value_or(""));
      if (!fresh) {
        report.fail("FAIL " + rule.id + ": regex invalid: " + fresh.error());
        continue;
      }
      compiled = std::make_shared<const regex::CompiledPattern>(std::move(*fresh));
    }
    if (compiled->matches(*rule.canary)) report.line("OK " + rule.id);
    else report.fail("FAIL " + rule.id + ": canary not matched: " + *rule.canary);
    for (const auto& negative : rule.negativeCanary.value_or(std::vector<std::string>{})) {
      if (compiled->matches(negative)) report.fail("FAIL " + rule.id + ": negative canary matched: " + negative);
      else report.line("OK " + rule.id + " (negative)");
    }
  }
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The fixture directories that exist, in configuration order.
std::vector<std::string> check_config_paths(const Config& config, Report& report) {
  for (const auto& root : config.rootPaths)
    if (!exists(root)) report.fail("FAIL config: root missing: " + root);
  std::vector<std::string> targets;
  for (const auto& dir : config.fixtureDirs) {
    if (is_directory(dir)) targets.push_back(dir);
    else report.fail("FAIL config: fixtures dir missing: " + dir);
  }
  return targets;
}

structural::AstGrepResult check_structural_canary(const Config& config, const std::vector<std::string>& targets,
                                                  Report& report) {
  // The canaries run from wherever they are, also when the repository has no copy.
  Config with_canaries = config;
  if (!with_canaries.astRuleDirs.empty() && !config.canaryDir.empty())
    with_canaries.astRuleDirs.front() = config.canaryDir;
  structural::AstGrepResult result = structural::runAstGrep(with_canaries, targets, /*scanAll=*/true);
  if (!result.ran) {
    report.line("WARN ast-grep unavailable — bucket-B self-test skipped: " + util::joined(result.messages, "; "));
    return result;
  }
  // A fixture under a "negative" directory is a near miss: any finding there is a misfire.
  for (const auto& v : result.violations)
    if (v.file.starts_with("negative/") || v.file.find("/negative/") != std::string::npos)
      report.fail("FAIL ast " + v.ruleId + ": fired on negative fixture " + v.file + ":" + std::to_string(v.line));
  bool fired = std::any_of(result.violations.begin(), result.violations.end(),
                           [](const Violation& v) { return v.ruleId == kCanaryId; });
  if (fired) {
    report.line("OK ast-grep canary (" + std::to_string(result.violations.size()) + " fixture violations)");
    return result;
  }
  for (const auto& message : result.messages) report.line("FAIL ast: " + message);
  report.fail("FAIL ast-grep canary: kestrane-canary did not fire on fixtures");
  return result;
}

// The id of a rule file: what `(?m)^id:\s*(\S+)` captures first (the white space
// after the colon may span lines).
std::optional<std::string> rule_file_id(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  for (std::size_t start = 0; start < text.size();) {
    if (text.substr(start).starts_with("id:")) {
      std::size_t i = start + 3;
      while (i < text.size() && is_space(text[i])) ++i;
      std::size_t j = i;
      while (j < text.size() && !is_space(text[j])) ++j;
      if (j > i) return std::string(text.substr(i, j - i));
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

void check_rule_file(const fs::path& file, const Config& config, const std::set<std::string>& fired, Report& report) {
  const std::string name = file.filename().string();
  auto text = util::read_file(file);
  if (!text) {
    report.fail("FAIL ast " + name + ": read: " + text.error());
    return;
  }
  auto id = rule_file_id(*text);
  if (!id) {
    report.fail("FAIL ast " + name + ": no \"id:\" line");
    return;
  }
  if (config.astDisable.contains(*id)) report.line("SKIP ast " + name + " (astDisable)");
  else if (fired.contains(*id)) report.line("OK ast " + name);
  else report.fail("FAIL ast " + name + ": did not fire on fixtures — add a trigger to the project fixtures dir");
}

void check_project_rules(const Config& config, const structural::AstGrepResult& scan, Report& report) {
  // The first directory is always the built-in canaries'.
  const std::string builtin = config.astRuleDirs.empty() ? std::string() : config.astRuleDirs.front();
  std::vector<std::string> dirs;
  for (const auto& dir : config.astRuleDirs)
    if (dir != builtin && is_directory(dir)) dirs.push_back(dir);
  if (dirs.empty()) return;
  if (!scan.ran) {
    report.line("WARN ast-grep unavailable — project ast rules not verified");
    return;
  }
  std::set<std::string> fired;
  for (const auto& v : scan.violations) fired.insert(v.ruleId);
  for (const auto& dir : dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      report.fail("FAIL ast " + dir + ": read dir: " + ec.message());
      continue;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".yml") || name.ends_with(".yaml")) check_rule_file(it->path(), config, fired, report);
    }
    if (ec) report.fail("FAIL ast " + dir + ": read dir: " + ec.message());
  }
}

}  // namespace

std::string SelfTestReport::text() const {
  std::string all;
  for (const auto& line : lines) all += line + '\n';
  return all;
}

SelfTestReport run_self_test(const Config& config) {
  Report report;
  check_regex_rules(config, report);
  auto targets = check_config_paths(config, report);
  structural::AstGrepResult scan = check_structural_canary(config, targets, report);
  check_project_rules(config, scan, report);
  for (const auto& line : check_parsers(parser_fixtures_dir(config))) {
    if (line.failed) report.fail(line.text);
    else report.line(line.text);
  }
  return std::move(report.result);
}

}  // namespace kestrane::selftest
