/*
 * Runs the self-test checks in a fixed order and gathers their lines in one Report, where each
 * fail adds a line and counts a failure. Regex rules are checked against their canaries in memory.
 * The configured paths come next, and the fixture directories that exist become the targets of one
 * ast-grep scan run with the canaries in place. That single scan serves twice: the canary must
 * fire in it, and every rule of a project rule file must be caught alone on some fixture line. The
 * parser fixtures are checked last, and no check stops the ones after it.
 */
#include "core/selftest/selftest.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/regex/engine.hpp"
#include "core/rules/modules.hpp"
#include "core/selftest/parser_check.hpp"
#include "core/structural/ast_grep.hpp"
#include "core/structural/rule_conditions.hpp"
#include "core/util/fs.hpp"
#include "core/util/text.hpp"

namespace kestrane::selftest {
namespace {
namespace fs = std::filesystem;

// The rule id the structural canary check looks for among the scan's violations.
constexpr std::string_view kCanaryId = "kestrane-canary";

// Collects the lines and the failure count.
struct Report {
  SelfTestReport result;

  // line records a passing or warning line; fail records the line and counts it, so passed()
  // depends only on fail calls.
  void line(const std::string& text) { result.lines.push_back(text); }
  void fail(const std::string& text) {
    line(text);
    ++result.failures;
  }
};

// A rule without a canary only warns and never fails the test. A rule is compiled from its pattern
// and flags (an empty string when it has none) only when it carries no compiled pattern; a compile
// error fails that rule and skips its canaries.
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
    // Each negative canary gives its own line: a match fails the rule, a miss is reported OK.
    for (const auto& negative : rule.negativeCanary.value_or(std::vector<std::string>{})) {
      if (compiled->matches(negative)) report.fail("FAIL " + rule.id + ": negative canary matched: " + negative);
      else report.line("OK " + rule.id + " (negative)");
    }
  }
}

// The error_code overloads turn a filesystem error into false instead of an exception, so an
// unreadable path is treated as absent.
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
  // A missing root fails the test but does not stop the fixture directories being checked.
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
  // Only the first rule directory is replaced, and only when there is one and a canary directory
  // is set; the copy leaves the caller's configuration untouched.
  if (!with_canaries.astRuleDirs.empty() && !config.canaryDir.empty())
    with_canaries.astRuleDirs.front() = config.canaryDir;
  structural::AstGrepResult result = structural::runAstGrep(with_canaries, targets, /*scanAll=*/true);
  // Without ast-grep this is a warning, not a failure, and the returned result has ran false, so
  // check_project_rules skips its proofs too.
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
    // The count in this line covers every violation of the scan, not only the canary's.
    report.line("OK ast-grep canary (" + std::to_string(result.violations.size()) + " fixture violations)");
    return result;
  }
  // ast-grep's messages are added as plain lines to explain the miss; only the final line counts
  // as a failure.
  for (const auto& message : result.messages) report.line("FAIL ast: " + message);
  report.fail("FAIL ast-grep canary: kestrane-canary did not fire on fixtures");
  return result;
}

// The ids of a rule file's rules: what `(?m)^id:\s*(\S+)` captures, for each of its
// documents (the white space after the colon may span lines).
std::vector<std::string> rule_file_ids(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::vector<std::string> ids;
  // Only lines beginning with "id:" are read. The white space after the colon may cross line
  // feeds, so "id:\n  no-eval" yields "no-eval", and the id ends at the next white space, so "id:
  // no-eval # x" also yields "no-eval". An "id:" followed only by white space to the end of the
  // text yields nothing.
  for (std::size_t start = 0; start < text.size();) {
    if (text.substr(start).starts_with("id:")) {
      std::size_t i = start + 3;
      while (i < text.size() && is_space(text[i])) ++i;
      std::size_t j = i;
      while (j < text.size() && !is_space(text[j])) ++j;
      if (j > i) ids.emplace_back(text.substr(i, j - i));
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ids;
}

// What the fixture scan proves. A rule is proven in a dialect by a fixture line of that
// dialect that it catches and no other rule does: a line several rules fire on shows
// that one of them works, not which. The built-in modules' rules run in both dialects
// (.ts and .tsx) and are proven in each.
class Proofs {
 public:
  // rules_at_ collects the rules that fired at each file and line; places_ lists, for each rule
  // and dialect, every place it fired, repeating a place when the rule fired there more than once.
  explicit Proofs(const std::vector<Violation>& found) {
    for (const auto& v : found) {
      const Place place{v.file, v.line};
      rules_at_[place].insert(v.ruleId);
      places_[{v.ruleId, is_tsx(v.file)}].push_back(place);
    }
  }

  enum class Verdict { Proven, NotFired, NeverAlone };

  // With tsx unset, both dialects are searched. Example: if rules A and B both fire at a.ts:3 and
  // A alone fires at a.ts:7, A is Proven, while B, with no other place, is NeverAlone; a rule with
  // no place in the searched dialects is NotFired.
  Verdict verdict(const std::string& id, std::optional<bool> tsx) const {
    bool fired = false;
    for (bool dialect : {false, true}) {
      if (tsx && *tsx != dialect) continue;
      auto it = places_.find({id, dialect});
      if (it == places_.end()) continue;
      fired = true;
      for (const auto& place : it->second)
        if (rules_at_.at(place).size() == 1) return Verdict::Proven;
    }
    return fired ? Verdict::NeverAlone : Verdict::NotFired;
  }

 private:
  using Place = std::pair<std::string, std::uint32_t>;
  static bool is_tsx(const std::string& file) { return file.ends_with(".tsx"); }
  std::map<Place, std::set<std::string>> rules_at_;
  std::map<std::pair<std::string, bool>, std::vector<Place>> places_;
};

constexpr std::string_view kAddTrigger = " — add a trigger to the project fixtures dir";

void check_rule_file(const fs::path& file, const Config& config, const Proofs& proofs, Report& report) {
  const std::string name = file.filename().string();
  auto text = util::read_file(file);
  if (!text) {
    report.fail("FAIL ast " + name + ": read: " + text.error());
    return;
  }
  const std::vector<std::string> ids = rule_file_ids(*text);
  if (ids.empty()) {
    report.fail("FAIL ast " + name + ": no \"id:\" line");
    return;
  }
  // A file of one rule speaks as the file; a file of several names each rule.
  const std::string prefix = "ast " + name + (ids.size() > 1 ? ": " : "");
  // Names the rule only in a file of several rules: with one rule a failure reads "FAIL ast x.yml:
  // did not fire…", with several it reads "FAIL ast x.yml: r1 did not fire…".
  auto shown = [&](const std::string& id) { return ids.size() > 1 ? id : std::string(); };
  for (const auto& id : ids) {
    if (config.astDisable.contains(id)) {
      report.line("SKIP " + prefix + shown(id) + " (astDisable)");
      continue;
    }
    std::vector<std::optional<bool>> dialects{std::nullopt};
    // A built-in module's rule is checked once per dialect, so a rule proven only on .ts fixtures
    // still fails for .tsx.
    if (rules::ast_module_of(id)) dialects = {false, true};
    bool proven = true;
    for (auto dialect : dialects) {
      const std::string where = !dialect ? "fixtures" : *dialect ? "a .tsx fixture" : "a .ts fixture";
      const std::string head = "FAIL " + prefix + shown(id) + (ids.size() > 1 ? " " : ": ");
      switch (proofs.verdict(id, dialect)) {
        // This continue applies to the dialect loop, not only the switch, so a proven dialect
        // never clears proven.
        case Proofs::Verdict::Proven: continue;
        case Proofs::Verdict::NotFired:
          report.fail(head + "did not fire on " + where + std::string(kAddTrigger));
          break;
        case Proofs::Verdict::NeverAlone:
          report.fail(head + "fires on " + where +
                      " only where other rules fire too — add a line that only it catches");
          break;
      }
      proven = false;
    }
    // The OK line appears only when every checked dialect was proven; each unproven dialect has
    // already added its own failure.
    if (proven) report.line("OK " + prefix + shown(id));
  }
}

// A built-in module rule is loaded only for the files its text condition holds in: the
// condition must hold wherever the rule fires.
void check_conditions(const std::vector<Violation>& found, Report& report) {
  // Each file is read at most once; a read failure is cached as empty, and that file's violations
  // are then not checked.
  std::map<std::string, std::optional<std::string>> texts;
  for (const auto& v : found) {
    if (!rules::ast_module_of(v.ruleId)) continue;
    auto text = texts.find(v.file);
    if (text == texts.end()) {
      auto read = util::read_file(v.file);
      text = texts.emplace(v.file, read ? std::optional<std::string>(std::move(*read)) : std::nullopt).first;
    }
    // The text condition is evaluated on the whole file with only this rule asked about; an empty
    // answer means the condition rules the file out although the rule fired in it.
    if (text->second && structural::rules_with_a_chance(*text->second, {v.ruleId}).empty())
      report.fail("FAIL ast " + v.ruleId + ": fires on " + v.file + ":" + std::to_string(v.line) +
                  ", where its text condition rules it out");
  }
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
  // The proofs come from the scan run for the canary check, so project rules are proven on the
  // same fixtures without a second scan.
  const Proofs proofs(scan.violations);
  for (const auto& dir : dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      report.fail("FAIL ast " + dir + ": read dir: " + ec.message());
      continue;
    }
    std::vector<fs::path> files;
    // increment(ec) reports a listing error through ec instead of throwing; the error is reported
    // once after the loop, and the files already listed are still checked.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.ends_with(".yml") || name.ends_with(".yaml")) files.push_back(it->path());
    }
    if (ec) report.fail("FAIL ast " + dir + ": read dir: " + ec.message());
    // Sorted by path, so the order of the report does not depend on the order of the directory
    // listing.
    std::ranges::sort(files);
    for (const auto& file : files) check_rule_file(file, config, proofs, report);
  }
  // Runs once over all the scan's violations, after every rule file has been checked.
  check_conditions(scan.violations, report);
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
  // The parser check's lines are copied in unchanged, and the failed ones are counted as failures.
  for (const auto& line : check_parsers(parser_fixtures_dir(config))) {
    if (line.failed) report.fail(line.text);
    else report.line(line.text);
  }
  return std::move(report.result);
}

}  // namespace kestrane::selftest
