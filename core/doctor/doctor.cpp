/*
 * Builds the doctor report, a list of facts rated ok, warn or fail, about whether the gate is
 * wired up and able to run. run_doctor checks the pre-commit hook first, then the launcher and
 * node, then loads the configuration. Only when it loads are the baseline, suppressions, ast-grep
 * and configured checkers described. The pack and module switches are summarised last, after the
 * agent hooks. A configuration that fails to load becomes one fail fact rather than an error.
 * Report::failed is true when any fact failed; warnings alone never make it fail.
 */
#include "core/doctor/doctor.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/checkers/phase.hpp"
#include "core/config.hpp"
#include "core/doctor/hook_canary.hpp"
#include "core/git/run.hpp"
#include "core/install/agent_hooks.hpp"
#include "core/install/git_hook.hpp"
#include "core/install/project_copy.hpp"
#include "core/ledger/baseline.hpp"
#include "core/ledger/suppressions.hpp"
#include "core/rules/modules.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"
#include "core/util/programs.hpp"
#include "core/util/text.hpp"

namespace kestrane::doctor {
namespace fs = std::filesystem;
namespace {

// The remedy appended to hook failures. It names the default configuration location, whatever path
// this run loaded.
constexpr std::string_view kInstallHooks = "run: kestrane install-hooks --config .kestrane/config.toml";

Fact ok(std::string text) { return {Level::Ok, std::move(text)}; }
Fact warn(std::string text) { return {Level::Warn, std::move(text)}; }
Fact fail(std::string text) { return {Level::Fail, std::move(text)}; }

// Requires a regular file the current user may execute. A symlink counts through its target, and
// any filesystem error counts as not executable.
bool executable(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// "<program> --version", its first line; empty when it does not run.
std::string version_of(const std::string& program) {
  auto run = util::run_process({program, "--version"}, util::probe_options());
  if (!run.ok()) return {};
  // Keeps only the text before the first line feed, made valid UTF-8 and trimmed. With no line
  // feed, the whole output is used.
  return std::string(util::trim(util::lossy_utf8(run.out.substr(0, run.out.find('\n')))));
}

bool tracked(const std::string& root, const std::string& path) {
  // A path outside the root counts as untracked without running git. Inside it, `ls-files
  // --error-unmatch` succeeds only for a tracked path.
  auto relative = util::strip_prefix(fs::path(path), fs::path(root));
  if (!relative) return false;
  return git::run(root, {"ls-files", "--error-unmatch", "--", relative->generic_string()}).ok();
}

// Where node finds the platform package from the launcher's package, in its order: the
// node_modules directory of the package and of each directory above it.
std::vector<fs::path> platform_package_binaries(const fs::path& root) {
  std::vector<fs::path> found;
  // Walks up to the filesystem root, skipping directories already named node_modules. For example,
  // /a/b proposes /a/b/node_modules/..., then /a/node_modules/..., then /node_modules/....
  for (fs::path dir = root; !dir.empty(); dir = dir.parent_path()) {
    if (dir.filename() != "node_modules")
      found.push_back(dir / "node_modules" / "@kestrane" / "linux-x64-gnu" / "bin" / "kestrane");
    if (dir == dir.parent_path()) break;
  }
  return found;
}

void launcher_facts(const std::string& toolRoot, std::vector<Fact>& facts) {
  // A set, non-empty KESTRANE_BIN decides alone: no other place is searched, and a non-executable
  // value is a fail.
  if (const char* configured = std::getenv("KESTRANE_BIN"); configured != nullptr && *configured != '\0') {
    facts.push_back(executable(configured)
                        ? ok(std::string("launcher: KESTRANE_BIN=") + configured)
                        : fail(std::string("launcher: KESTRANE_BIN=") + configured + " is not an executable file"));
  } else {
    const fs::path root(toolRoot);
    std::vector<fs::path> candidates = platform_package_binaries(root);
    candidates.push_back(root / "build" / "release" / "kestrane");
    candidates.push_back(root / "build" / "test" / "kestrane");
    if (root.filename() == "kestrane" && root.parent_path().filename() == "share")
      candidates.push_back(root.parent_path().parent_path() / "bin" / "kestrane");
    std::optional<fs::path> found;
    // The first executable candidate in list order wins: platform packages nearest the tool root,
    // then the release and test builds, then bin beside a share/kestrane install.
    for (const auto& candidate : candidates)
      if (!found && executable(candidate)) found = candidate;
    facts.push_back(
        found ? ok("launcher: " + util::path_text(root / "bin" / "kestrane") + " starts " + util::path_text(*found))
              : fail("launcher: no binary where " + util::path_text(root / "bin" / "kestrane") +
                     " looks — build it as the README says, or set KESTRANE_BIN"));
  }
  const std::string node = install::find_node_program();
  // A bare "node" answer from find_node_program is taken to mean none was found.
  facts.push_back(node != "node" ? ok("node: " + node)
                                 : fail("node: not found on PATH — the git hook cannot start the launcher"));
}

void file_facts(const Config& config, std::vector<Fact>& facts) {
  // A malformed baseline is a fail, while a missing one or an untracked one is only a warning.
  const ledger::Baseline baseline = ledger::load_baseline(config.baselinePath);
  if (baseline.status == ledger::BaselineStatus::Malformed)
    facts.push_back(fail("baseline.json: malformed (" + baseline.problem + ") — every old violation blocks"));
  else if (baseline.status == ledger::BaselineStatus::Missing)
    facts.push_back(warn("baseline.json: none — run: kestrane baseline --config " + config.configPath));
  else if (!tracked(config.root, config.baselinePath))
    facts.push_back(warn("baseline.json: not tracked by git — commit it: the gate reads the committed copy"));
  else facts.push_back(ok("baseline.json: " + std::to_string(baseline.entries.size()) + " entries, tracked"));

  // Unlike a missing baseline, a missing suppressions file is fine.
  if (!util::entry_exists(config.suppressionsPath)) {
    facts.push_back(ok("suppressions.json: none (no exceptions)"));
    return;
  }
  const ledger::Suppressions suppressions = ledger::load_suppressions(config.suppressionsPath);
  if (suppressions.problem)
    facts.push_back(fail("suppressions.json: malformed (" + *suppressions.problem + ") — no exception applies"));
  else if (!tracked(config.root, config.suppressionsPath))
    facts.push_back(warn("suppressions.json: not tracked by git — commit it: the gate reads the committed copy"));
  else facts.push_back(ok("suppressions.json: " + std::to_string(suppressions.entries.size()) + " entries, tracked"));
}

// The program behind each checker that has one of its own.
std::optional<std::string> checker_program(std::string_view name) {
  // diff-shape has no program. For any other checker, the program has the checker's name.
  if (name == "diff-shape") return std::nullopt;
  return std::string(name);
}

void tool_facts(const Config& config, std::vector<Fact>& facts) {
  // Prefers the project's local copy to one on PATH, and gives nullopt when neither is found.
  const auto describe = [&](const std::string& name) -> std::optional<std::string> {
    if (auto local = util::localBin(config.root, name)) {
      const std::string version = version_of(*local);
      return name + " " + (version.empty() ? "(version unknown)" : version) + " — the project's pinned copy";
    }
    if (auto found = util::path_fallback(name)) {
      const std::string version = version_of(*found);
      return name + " " + (version.empty() ? "(version unknown)" : version) + " — from PATH, not pinned by the project";
    }
    return std::nullopt;
  };
  if (auto ast_grep = describe("ast-grep")) facts.push_back(ok(*ast_grep));
  else facts.push_back(warn("ast-grep: not found — the structural rules do not run"));

  for (const auto& entry : checkers::registry()) {
    auto table = config.checkers.find(entry.name);
    // Only checkers the configuration names are examined, and detect receives that checker's
    // option object.
    if (table == config.checkers.end()) continue;
    const checkers::Availability available = entry.detect(config, *table->second);
    if (!available.available) {
      facts.push_back(warn("checker " + entry.name + ": off — " + available.reason.value_or("not available")));
      continue;
    }
    const auto program = checker_program(entry.name);
    const auto described = program ? describe(*program) : std::nullopt;
    // When no program is found, an available checker is still ok and is shown by name only.
    facts.push_back(ok("checker " + (described ? *described : entry.name + " available")));
  }
}

void agent_facts(const std::string& home, const std::string& toolRoot, std::vector<Fact>& facts) {
  // Agents not detected here produce no fact. Any state other than installed or invalid-json is a
  // warning carrying the install command.
  for (const auto& row : install::agent_hooks_status(home, toolRoot)) {
    if (!row.detected) continue;
    const std::string text = "agent hooks " + row.label + ": " + row.state + " (" + row.settingsPath + ")";
    if (row.state == "installed") facts.push_back(ok(text));
    else if (row.state == "invalid-json") facts.push_back(fail(text + " — the agent's settings do not parse"));
    else facts.push_back(warn(text + " — run: kestrane agent-hooks install"));
  }
  const fs::path skill = fs::path(home) / ".claude" / "skills" / "kestrane-gate" / "SKILL.md";
  facts.push_back(util::entry_exists(skill) ? ok("skill: " + util::path_text(skill.parent_path()))
                                            : warn("skill: not installed — run: kestrane install-skills"));
}

std::string listed(const std::vector<std::string>& names) { return names.empty() ? "none" : util::joined(names, ", "); }

// The structural modules that are on, and where their rules are: a module whose rule
// directory is missing checks nothing.
void structural_facts(const Config& config, std::vector<Fact>& facts) {
  std::vector<std::string> found;
  std::set<std::string> places;
  for (const auto& name : config.structuralModules) {
    const auto modules = rules::ast_modules();
    auto module = std::ranges::find(modules, name, &rules::AstModule::name);
    if (module == modules.end()) continue;
    // A module's rule directory is the astRuleDirs entry ending in "/" plus the module's dir.
    // Missing from the list or from disk is a fail.
    auto dir = std::ranges::find_if(
        config.astRuleDirs, [&](const std::string& path) { return path.ends_with("/" + std::string(module->dir)); });
    if (dir == config.astRuleDirs.end() || !util::entry_exists(*dir)) {
      facts.push_back(fail("structural module " + name + ": its rules are missing (" +
                           (dir == config.astRuleDirs.end() ? std::string(module->dir) : *dir) +
                           ") — reinstall kestrane"));
      continue;
    }
    found.push_back(name);
    // Two levels above the rule directory names where the rules live. The set keeps each place
    // once when modules share it.
    places.insert(util::path_text(fs::path(*dir).parent_path().parent_path()));
  }
  // "structural: none" appears only when no module is switched on. If modules are on but none is
  // found, whether missing or an unknown name, nothing more is added here.
  if (found.empty() && config.structuralModules.empty()) {
    facts.push_back(ok("structural: none"));
    return;
  }
  if (found.empty()) return;
  std::vector<std::string> where(places.begin(), places.end());
  facts.push_back(ok("structural: " + listed(found) + " (rules in " + util::joined(where, ", ") + ")"));
}

void switch_facts(const Config& config, std::vector<Fact>& facts) {
  const std::string packs = listed(config.packs);
  const std::string ux = listed(config.uxModules);
  facts.push_back(ok("packs: " + packs + "; ux: " + ux));
  structural_facts(config, facts);
  // live-secrets counts as on only when listed among the baseline or stack packs.
  if (std::ranges::find(config.packs, "live-secrets") == config.packs.end())
    facts.push_back(warn("live-secrets is off — a live key would commit cleanly; add \"live-secrets\" to baseline"));
}

// The portable block runs what it finds when git runs it: the project's own copy, then
// `kestrane` on PATH, then $KESTRANE_BIN.
Fact portable_hook_fact(const std::string& top, const std::string& hook) {
  // Checked in the hook's own search order, and the first hit decides. Only the project's copy
  // rates ok.
  const fs::path own = fs::path(top) / install::kProjectCopy;
  if (executable(own))
    return ok("pre-commit hook: " + hook + " runs the project's kestrane (" + util::path_text(own) + ")");
  if (auto found = util::path_fallback("kestrane"))
    return warn("pre-commit hook: " + hook + " runs kestrane from PATH (" + *found + "), not the project's copy");
  // Unlike launcher_facts, an empty KESTRANE_BIN is not skipped here; it simply fails the
  // executable test.
  if (const char* configured = std::getenv("KESTRANE_BIN"); configured != nullptr && executable(configured))
    return warn("pre-commit hook: " + hook + " runs KESTRANE_BIN=" + configured + ", not the project's copy");
  return fail("pre-commit hook: " + hook + " finds no kestrane (" + std::string(install::kProjectCopy) +
              ", PATH, KESTRANE_BIN) — install the project's dependencies (npm ci)");
}

}  // namespace

bool Report::failed() const {
  return std::ranges::any_of(facts, [](const Fact& f) { return f.level == Level::Fail; });
}

Fact hook_fact(const std::string& dir, const std::string& toolRoot) {
  auto top = git::top_level(dir);
  // Checks run from cheapest to costliest, and the first failure is returned. Only an existing,
  // readable, executable hook carrying the kestrane block reaches the engine check.
  if (!top) return fail("pre-commit hook: not in a git repository");
  auto path = install::pre_commit_hook_path(*top);
  if (!path) return fail("pre-commit hook: " + path.error());
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(*path, ec)))
    return fail("pre-commit hook: " + *path + " does not exist (git runs its hooks from there) — " +
                std::string(kInstallHooks));
  auto text = util::read_text_file(*path);
  if (!text) return fail("pre-commit hook: cannot read " + *path + ": " + text.error());
  if (text->find(install::kHookBegin) == std::string::npos)
    return fail("pre-commit hook: " + *path + " does not run kestrane — " + std::string(kInstallHooks));
  if (::access(path->c_str(), X_OK) != 0)
    return fail("pre-commit hook: " + *path + " is not executable, so git skips it — " + std::string(kInstallHooks));
  const auto engine = hook_assignment(*text, "KESTRANE_ENGINE");
  // The hook counts as portable when KESTRANE_ENGINE names the project copy under $KESTRANE_ROOT.
  // Any other engine must be an existing file.
  const bool portable = engine == "$KESTRANE_ROOT/" + std::string(install::kProjectCopy);
  std::optional<Fact> found;
  if (portable) {
    found = portable_hook_fact(*top, *path);
    // A portable hook that finds no kestrane fails at once. Its warn or ok is held until the block
    // and dry-run checks pass.
    if (found->level == Level::Fail) return *found;
  } else if (!engine || !fs::is_regular_file(fs::status(*engine, ec))) {
    return fail("pre-commit hook: " + *path + " starts " + engine.value_or("nothing") + ", which does not exist — " +
                std::string(kInstallHooks));
  }
  // A block edited by hand, or a line above it that ends the hook early, leaves the
  // launcher in place and the gate off: the block is compared with what install-hooks
  // writes, and the hook is run on a commit it must refuse.
  if (auto differs = hook_block_differs(*text))
    return fail("pre-commit hook: " + *path + ": " + *differs + " — " + std::string(kInstallHooks));
  // This check runs the hook itself, so it is the slowest and comes after the text comparison.
  if (auto through = hook_lets_violation_through(*path, *top))
    return fail("pre-commit hook: " + *path + " lets a staged violation through (" + *through + ") — " +
                std::string(kInstallHooks));
  if (found) return *found;
  const std::string mine = util::path_text(fs::path(toolRoot) / "bin" / "kestrane");
  // Reaching here means a non-portable engine that exists. It is compared by text with this tool's
  // bin/kestrane, so a different spelling of the same file warns.
  if (*engine != mine) return warn("pre-commit hook: " + *path + " runs another kestrane (" + *engine + ")");
  return ok("pre-commit hook: " + *path + " runs this kestrane");
}

Report run_doctor(const std::string& dir, const std::string& config_path, const std::string& home,
                  const std::string& toolRoot) {
  Report report;
  report.facts.push_back(hook_fact(dir, toolRoot));
  launcher_facts(toolRoot, report.facts);

  std::string path = config_path;
  // With no path given, the default configuration is looked for at the repository top, or at dir
  // itself outside a repository.
  if (path.empty()) {
    auto top = git::top_level(dir);
    path = util::path_text(fs::path(top.value_or(dir)) / ".kestrane" / "config.toml");
  }
  auto config = load_config(path);
  if (!config) {
    report.facts.push_back(fail("configuration: " + config.error()));
  } else {
    report.facts.push_back(ok("configuration: " + config->configPath + " loads"));
    file_facts(*config, report.facts);
    tool_facts(*config, report.facts);
  }
  // Agent facts do not depend on the configuration and come before the switch summary, which does.
  agent_facts(home, toolRoot, report.facts);
  if (config) switch_facts(*config, report.facts);
  return report;
}

}  // namespace kestrane::doctor
