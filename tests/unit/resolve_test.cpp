/*
 * Tests resolve_rules, which turns a RuleSelection into the regex rules, AST rule directories,
 * fixture directories and UX AST severities a scan uses, and resolve_rules_with, which does the
 * same over in-memory PackDocuments. The Sel builder produces selections field by field, and the
 * ResolveDirs fixture gives each test a fresh temporary repository root holding a .kestrane
 * configuration directory. Cases cover pack expansion, severities per UX sub-module, which message
 * wins when several steps fail, how relative and absolute directory settings are joined, and which
 * source wins when ids are shared.
 */
#include "core/rules/resolve.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/rules/resolve_documents.hpp"

namespace kestrane::rules {
namespace {

namespace fs = std::filesystem;

// on, text and other build the three kinds of UxSetting a sub-module entry can carry: a boolean, a
// text value such as a severity or mode word, or anything else, which the cases below show
// enabling nothing.
UxSetting on(bool flag) { return {UxSetting::Kind::Bool, flag, {}}; }
UxSetting text(std::string value) { return {UxSetting::Kind::Text, false, std::move(value)}; }
UxSetting other() { return {UxSetting::Kind::Other, false, {}}; }

// Builds a selection field by field.
struct Sel {
  // The selection being built; each method returns a changed copy, so a partly built Sel can be
  // reused as the start of several selections without one call disturbing another.
  RuleSelection value;
  Sel baseline(std::vector<std::string> v) const {
    return with([&](RuleSelection& s) { s.baseline = std::move(v); });
  }
  Sel stack(std::vector<std::string> v) const {
    return with([&](RuleSelection& s) { s.stack = std::move(v); });
  }
  Sel projectRules(std::vector<std::string> v) const {
    return with([&](RuleSelection& s) { s.projectRules = std::move(v); });
  }
  Sel ux(std::map<std::string, UxSetting> v) const {
    return with([&](RuleSelection& s) { s.ux = std::move(v); });
  }
  Sel astRules(std::string v) const {
    return with([&](RuleSelection& s) { s.astRules = std::move(v); });
  }
  Sel astDisable(std::vector<std::string> v) const {
    return with([&](RuleSelection& s) { s.astDisable = std::move(v); });
  }
  // Takes no value: the flag can only be switched on.
  Sel repositoryBuiltins() const {
    return with([&](RuleSelection& s) { s.repositoryBuiltins = true; });
  }
  Sel fixtures(std::string v) const {
    return with([&](RuleSelection& s) { s.fixtures = std::move(v); });
  }
  // Converts implicitly, so a Sel fits wherever a RuleSelection is expected, as in the case tables
  // and resolve().
  operator RuleSelection() const { return value; }

 private:
  template <typename F>
  Sel with(F set) const {
    // Copying before setting keeps every builder const, which lets the `ux` selection in
    // RepositoryCopiesOfTheBuiltInsOnlyWhenConfigured be resolved alone and then again with
    // repositoryBuiltins added.
    Sel copy = *this;
    set(copy.value);
    return copy;
  }
};
Sel sel() { return {}; }

// Keyed by id, so a later rule with an id already seen overwrites the earlier one here; tests that
// must rule out duplicates also compare rules.size().
std::map<std::string, std::string> severities_by_id(const ResolvedRules& resolved) {
  std::map<std::string, std::string> out;
  for (const auto& rule : resolved.rules) out[rule.id] = rule.severity;
  return out;
}

// A repository root with a configuration directory inside it, removed afterwards.
class ResolveDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests out of each other's
    // directories; remove_all clears anything an interrupted earlier run left behind before the
    // directories are recreated.
    root = fs::temp_directory_path() / ("kestrane-resolve-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    config_dir = root / ".kestrane";
    fs::create_directories(config_dir);
  }
  // Removing the whole root means files and directories a test creates need no cleanup of their
  // own.
  void TearDown() override { fs::remove_all(root); }

  // Uses the fixture's configuration directory and root as the repository root; tests that need a
  // separate install directory call the four-argument resolve_rules directly.
  std::expected<ResolvedRules, std::string> resolve(const RuleSelection& selection) const {
    return resolve_rules(selection, config_dir.string(), root.string());
  }
  // Expected paths are plain joins onto the root, the same form the resolved directory strings are
  // compared in.
  std::string under_root(const std::string& rest) const { return (root / rest).string(); }

  fs::path root;
  fs::path config_dir;
};

TEST_F(ResolveDirs, SelectionsGiveTheirRulesAndAstSeverities) {
  // The a11y AST ids, all at "medium" when a11y is set to a mode word rather than true.
  const std::map<std::string, std::string> a11y_ast_medium = {{"ux-anchor-no-href", "medium"},
                                                              {"ux-button-no-type", "medium"},
                                                              {"ux-div-onclick", "medium"},
                                                              {"ux-img-no-alt", "medium"}};
  const std::map<std::string, std::string> taste_medium = {
      {"ux-emoji-in-ui", "medium"},       {"ux-trusted-by-cliche", "medium"}, {"ux-lorem-ipsum", "medium"},
      {"ux-robotic-microcopy", "medium"}, {"ux-heavy-drop-shadow", "medium"}, {"ux-linear-easing", "medium"},
      {"ux-long-motion", "medium"}};
  // Rules and AST severities are compared as whole id maps, so a missing entry and an extra one
  // both fail.
  struct Case {
    std::string name;
    RuleSelection selection;
    std::map<std::string, std::string> rules;  // id -> severity
    std::map<std::string, std::string> astSeverity;
  };
  // The cases show a pack named twice expanded once, a11y true taking its default "high",
  // "advisory" and "report" giving "medium", "critical" taken as given, false or a non-text value
  // enabling nothing, and cls with empty text still enabling its AST ids at an empty severity.
  const std::vector<Case> cases = {
      {"init default",
       sel().baseline({"no-stubs", "ts-suppress", "as-any"}),
       {{"no-stubs-placeholder", "critical"}, {"ts-suppress-added", "high"}, {"as-any-cast", "high"}},
       {}},
      {"pack named twice is taken once", sel().baseline({"as-any", "as-any"}), {{"as-any-cast", "high"}}, {}},
      {"several rules per pack",
       sel().baseline({"raw-hex"}).stack({"cloudflare"}),
       {{"raw-hex-color", "high"},
        {"raw-px-spacing", "high"},
        {"raw-rgb-color", "high"},
        {"cf-env-spread-secrets", "critical"},
        {"waituntil-bare-method-ref", "high"},
        {"process-env-access", "critical"},
        {"cf-getCloudflareContext-banned", "high"},
        {"hono-env-direct-access", "high"}},
       {}},
      {"taste true", sel().ux({{"taste", on(true)}}), taste_medium, {}},
      {"a11y advisory", sel().ux({{"a11y", text("advisory")}}), {{"ux-positive-tabindex", "medium"}}, a11y_ast_medium},
      {"a11y report", sel().ux({{"a11y", text("report")}}), {{"ux-positive-tabindex", "medium"}}, a11y_ast_medium},
      {"a11y true takes the default",
       sel().ux({{"a11y", on(true)}}),
       {{"ux-positive-tabindex", "high"}},
       {{"ux-anchor-no-href", "high"},
        {"ux-button-no-type", "high"},
        {"ux-div-onclick", "high"},
        {"ux-img-no-alt", "high"}}},
      {"a11y critical",
       sel().ux({{"a11y", text("critical")}}),
       {{"ux-positive-tabindex", "critical"}},
       {{"ux-anchor-no-href", "critical"},
        {"ux-button-no-type", "critical"},
        {"ux-div-onclick", "critical"},
        {"ux-img-no-alt", "critical"}}},
      {"a11y false", sel().ux({{"a11y", on(false)}}), {}, {}},
      {"a11y number", sel().ux({{"a11y", other()}}), {}, {}},
      {"cls empty text",
       sel().ux({{"cls", text("")}}),
       {},
       {{"ux-img-no-dimensions", ""}, {"ux-media-no-dimensions", ""}}},
      {"sub-modules keep their own severities",
       sel().ux({{"feedback", on(true)}, {"advisory", text("low")}}),
       {{"ux-list-index-key", "low"}, {"ux-url-state-not-synced", "low"}},
       {{"ux-async-onclick-no-disable", "high"}, {"ux-modal-no-close", "low"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolved = resolve(c.selection);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->rules.size(), c.rules.size());
    EXPECT_EQ(severities_by_id(*resolved), c.rules);
    EXPECT_EQ(resolved->uxAstSeverity, c.astSeverity);
    // The baseline AST directory is always first; the UX one is added only when some UX AST id is
    // enabled.
    std::vector<std::string> dirs = {under_root("rules/baseline/ast")};
    if (!c.astSeverity.empty()) dirs.push_back(under_root("rules/ux/ast"));
    EXPECT_EQ(resolved->astRuleDirs, dirs);
    // uxAstIds lists every known UX AST id, eight here, whether enabled or not.
    EXPECT_EQ(resolved->uxAstIds.size(), 8u);
  }
}

// Each selection holds several faults, and the expected message shows the order of the checks:
// unknown baseline pack, then unknown stack pack, then project rule packs, then unknown ux
// sub-module, then each rule's fields.
TEST_F(ResolveDirs, FailuresReportTheFirstFailingStep) {
  const std::string unknown_nope =
      "kestrane: unknown baseline pack \"nope\" (known: as-any, eval-ban, kv-ban, live-secrets, no-stubs, pii-logs, "
      "raw-hex, sql-safety, ts-suppress, weak-hash)";
  const std::string unknown_aws = "kestrane: unknown stack pack \"aws\" (known: cloudflare)";
  // Any non-empty projectRules list fails here, naming only its first entry even when two are
  // given.
  const std::string project_pack =
      "kestrane: project rule pack \"./rules/x.json\" cannot be loaded by the native TOML resolver (PHASE-2: project "
      "rule packs)";
  const std::string unknown_sparkle =
      "kestrane: unknown ux sub-module \"sparkle\" (known: a11y, advisory, cls, feedback, taste)";
  // A sub-module name is checked even when its value is false or not a bool or text. taste set to
  // empty text gets past the name check and its empty severity lands on its regex rules, so the
  // first, ux-emoji-in-ui, fails validation; cls with empty text passed above because it brings no
  // regex rules.
  const std::vector<std::pair<RuleSelection, std::string>> cases = {
      {sel().baseline({"nope"}), unknown_nope},
      {sel().baseline({"as-any", "nope"}), unknown_nope},
      {sel().baseline({"nope"}).stack({"aws"}).projectRules({"./rules/x.json"}).ux({{"sparkle", on(true)}}),
       unknown_nope},
      {sel().stack({"aws"}), unknown_aws},
      {sel().stack({"aws"}).projectRules({"./rules/x.json"}), unknown_aws},
      {sel()
           .baseline({"no-stubs"})
           .stack({"cloudflare"})
           .projectRules({"./rules/x.json", "./rules/y.json"})
           .ux({{"taste", on(true)}}),
       project_pack},
      {sel().projectRules({"./rules/x.json"}).ux({{"sparkle", on(true)}}), project_pack},
      {sel().ux({{"sparkle", on(false)}}), unknown_sparkle},
      {sel().ux({{"a11y", text("critical")}, {"sparkle", other()}}), unknown_sparkle},
      {sel().ux({{"taste", text("")}}), "kestrane: rule missing \"severity\" (id=ux-emoji-in-ui) (from ux:taste)"},
  };
  // ASSERT stops at the first selection that unexpectedly resolves, printing the message it should
  // have failed with to show which case it was.
  for (const auto& [selection, message] : cases) {
    auto resolved = resolve(selection);
    ASSERT_FALSE(resolved.has_value()) << message;
    EXPECT_EQ(resolved.error(), message);
  }
}

TEST_F(ResolveDirs, AstRuleAndFixtureDirectories) {
  // A real directory for a relative astRules, a directory outside the configuration directory for
  // absolute paths, and a plain file to show that a path naming a file is not taken as a
  // directory.
  fs::create_directories(config_dir / "ast");
  fs::create_directories(root / "elsewhere");
  std::ofstream(config_dir / "not-a-dir") << "x";
  const std::string absolute = (root / "elsewhere").string();
  const std::string baseline_ast = under_root("rules/baseline/ast");
  const std::string ux_ast = under_root("rules/ux/ast");
  struct Case {
    std::string name;
    RuleSelection selection;
    std::vector<std::string> astRuleDirs;
    std::vector<std::string> fixtureDirs;
  };
  // Relative values are joined to the configuration directory, not the repository root; absolute
  // ones are used unchanged; an astRules value that is missing or not a directory is left out
  // without an error. The built-in baseline AST and fixture directories stay first, and the UX AST
  // directory follows the configured one.
  const std::vector<Case> cases = {
      {"nothing given", {}, {baseline_ast}, {under_root("rules/baseline/fixtures")}},
      {"relative astRules and fixtures join the configuration directory",
       sel().astRules("./ast").fixtures("fx/cases"),
       {baseline_ast, (config_dir / "ast").string()},
       {under_root("rules/baseline/fixtures"), (config_dir / "fx/cases").string()}},
      {"absolute paths are used as written",
       sel().astRules(absolute).fixtures(absolute),
       {baseline_ast, absolute},
       {under_root("rules/baseline/fixtures"), absolute}},
      {"missing astRules directory is dropped",
       sel().astRules("missing"),
       {baseline_ast},
       {under_root("rules/baseline/fixtures")}},
      {"astRules naming a file is dropped",
       sel().astRules("not-a-dir"),
       {baseline_ast},
       {under_root("rules/baseline/fixtures")}},
      {"ux ast directory comes last",
       sel().ux({{"feedback", on(true)}}).astRules("ast"),
       {baseline_ast, (config_dir / "ast").string(), ux_ast},
       {under_root("rules/baseline/fixtures")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolved = resolve(c.selection);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->astRuleDirs, c.astRuleDirs);
    EXPECT_EQ(resolved->fixtureDirs, c.fixtureDirs);
  }
}

// A repository's copy of the built-in rule directories (same ids, patterns that never
// match) replaces the installed ones only when the configuration says so; otherwise not
// even its canary directory is read, as a duplicate id there would stop ast-grep.
TEST_F(ResolveDirs, RepositoryCopiesOfTheBuiltInsOnlyWhenConfigured) {
  const fs::path tool = root / "tool";
  for (const auto* dir : {"rules/baseline/ast", "rules/ux/ast", "rules/baseline/fixtures"}) {
    fs::create_directories(root / dir);
    fs::create_directories(tool / dir);
  }
  const auto ux = sel().ux({{"a11y", on(true)}});
  auto installed = resolve_rules(ux, config_dir.string(), root.string(), tool.string());
  ASSERT_TRUE(installed.has_value()) << installed.error();
  // Without repositoryBuiltins the repository's copies are passed over: the first AST entry is
  // empty, the installed baseline AST directory appears only as canaryDir, and the UX AST and
  // fixture directories come from the install directory.
  EXPECT_EQ(installed->astRuleDirs, (std::vector<std::string>{"", (tool / "rules/ux/ast").string()}));
  EXPECT_EQ(installed->canaryDir, (tool / "rules/baseline/ast").string());
  EXPECT_EQ(installed->fixtureDirs, (std::vector<std::string>{(tool / "rules/baseline/fixtures").string()}));

  // With repositoryBuiltins the AST, canary and fixture directories all come from the repository
  // root instead.
  auto own = resolve_rules(ux.repositoryBuiltins(), config_dir.string(), root.string(), tool.string());
  ASSERT_TRUE(own.has_value()) << own.error();
  EXPECT_EQ(own->astRuleDirs, (std::vector<std::string>{under_root("rules/baseline/ast"), under_root("rules/ux/ast")}));
  EXPECT_EQ(own->canaryDir, under_root("rules/baseline/ast"));
  EXPECT_EQ(own->fixtureDirs, (std::vector<std::string>{under_root("rules/baseline/fixtures")}));
}

TEST_F(ResolveDirs, IdSetsIgnoreWhatIsEnabled) {
  // Duplicates in astDisable collapse into the set, and an id that names no known rule is kept as
  // given.
  auto resolved = resolve(sel().astDisable({"ux-img-no-alt", "custom", "custom"}));
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_TRUE(resolved->rules.empty());
  EXPECT_EQ(resolved->astDisable, (std::set<std::string>{"custom", "ux-img-no-alt"}));
  EXPECT_EQ(
      resolved->uxAstIds,
      (std::set<std::string>{"ux-anchor-no-href", "ux-async-onclick-no-disable", "ux-button-no-type", "ux-div-onclick",
                             "ux-img-no-alt", "ux-img-no-dimensions", "ux-media-no-dimensions", "ux-modal-no-close"}));
  // With no sub-module enabled nothing resolves to a rule or severity, yet uxAstIds still holds
  // all eight known ids.
  EXPECT_TRUE(resolved->uxAstSeverity.empty());
}

// Every built-in rule passes the check, with the real engine compiling each pattern.
TEST_F(ResolveDirs, EveryBuiltInPackResolves) {
  // Every known baseline and stack pack plus all five ux sub-modules set to true; a rule failing
  // validation or pattern compilation anywhere would turn the result into an error.
  RuleSelection all = sel()
                          .baseline({"as-any", "eval-ban", "kv-ban", "live-secrets", "no-stubs", "pii-logs", "raw-hex",
                                     "sql-safety", "ts-suppress", "weak-hash"})
                          .stack({"cloudflare"});
  for (const char* name : {"a11y", "advisory", "cls", "feedback", "taste"}) all.ux[name] = on(true);
  auto resolved = resolve(all);
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  // The counts pin the full built-in set: 27 regex rules and a severity for each of the eight UX
  // AST ids.
  EXPECT_EQ(resolved->rules.size(), 27u);
  EXPECT_EQ(resolved->uxAstSeverity.size(), 8u);
}

// Small documents for what the built-in packs never contain: shared ids and broken rules.
Pattern rule(std::string id, std::string severity, std::string pattern = "x", std::string resolution = "fix") {
  // Sets only the four fields the checks read; the defaults make a valid rule, and an empty
  // argument makes that field count as missing.
  Pattern p;
  p.id = std::move(id);
  p.severity = std::move(severity);
  p.pattern = std::move(pattern);
  p.resolution = std::move(resolution);
  return p;
}

TEST(ResolveDocuments, LaterSourcesOverrideEarlierOnesById) {
  PackDocuments docs;
  // Baseline, stack and ux sources are applied in that order, and a later rule with a seen id
  // replaces the earlier one whole: "shared" ends at the stack's "high", and with the ux pack
  // enabled it takes that rule's pattern and the pack's "critical", not the rule's own "ignored".
  docs.baseline["b"] = {rule("shared", "low"), rule("only-baseline", "high")};
  docs.stack["s"] = {rule("shared", "high")};
  // The first field is the severity put on every rule and AST id the pack brings, the second its
  // AST ids, the third its regex rules.
  docs.ux["u"] = UxPack{"critical", {}, {rule("shared", "ignored", "from-ux")}};
  auto from_stack = resolve_rules_with(docs, sel().baseline({"b"}).stack({"s"}), "/cfg", "/repo");
  ASSERT_TRUE(from_stack.has_value()) << from_stack.error();
  EXPECT_EQ(severities_by_id(*from_stack),
            (std::map<std::string, std::string>{{"only-baseline", "high"}, {"shared", "high"}}));

  auto from_ux = resolve_rules_with(docs, sel().baseline({"b"}).stack({"s"}).ux({{"u", on(true)}}), "/cfg", "/repo");
  ASSERT_TRUE(from_ux.has_value()) << from_ux.error();
  // Checking the size as well as the map shows the replaced rule is not kept beside its
  // replacement.
  ASSERT_EQ(from_ux->rules.size(), 2u);
  EXPECT_EQ(severities_by_id(*from_ux),
            (std::map<std::string, std::string>{{"only-baseline", "high"}, {"shared", "critical"}}));
  for (const auto& r : from_ux->rules) {
    if (r.id == "shared") {
      EXPECT_EQ(r.pattern, "from-ux");
    }
  }
}

TEST(ResolveDocuments, LaterSubModuleOwnsASharedAstId) {
  PackDocuments docs;
  docs.ux["a"] = UxPack{"high", {"shared-ast"}, {}};
  docs.ux["b"] = UxPack{"low", {"shared-ast", "b-only"}, {}};
  docs.ux["c"] = UxPack{"high", {"c-only"}, {}};
  // The ux field is a std::map, so a is visited before b whatever order they are written in; b,
  // visited later, gives shared-ast its "low".
  auto resolved = resolve_rules_with(docs, sel().ux({{"b", on(true)}, {"a", on(true)}}), "/cfg", "/repo");
  ASSERT_TRUE(resolved.has_value()) << resolved.error();
  EXPECT_EQ(resolved->uxAstSeverity, (std::map<std::string, std::string>{{"b-only", "low"}, {"shared-ast", "low"}}));
  // c is not enabled, yet its AST id still appears: uxAstIds gathers ids from every ux document.
  EXPECT_EQ(resolved->uxAstIds, (std::set<std::string>{"b-only", "c-only", "shared-ast"}));
  // The built-in directories are listed under /repo without being checked for existence, unlike a
  // configured astRules directory.
  EXPECT_EQ(resolved->astRuleDirs, (std::vector<std::string>{"/repo/rules/baseline/ast", "/repo/rules/ux/ast"}));
}

TEST(ResolveDocuments, RuleChecksNameTheFieldTheRuleAndItsOrigin) {
  PackDocuments docs;
  docs.baseline["no-id"] = {rule("", "high")};
  docs.baseline["no-severity-no-pattern"] = {rule("r1", "", "")};
  docs.stack["no-resolution"] = {rule("fine", "high"), rule("r2", "high", "x", "")};
  docs.ux["empty-pattern"] = UxPack{"high", {}, {rule("r3", "low", "")}};
  // The message names the field, the rule id or "?" when the id is empty, and the source kind with
  // its document name; an empty pattern counts as missing, severity is reported before pattern
  // when both are empty, and "fine" passing before r2 shows rules are checked one by one.
  const std::vector<std::pair<RuleSelection, std::string>> cases = {
      {sel().baseline({"no-id"}), "kestrane: rule missing \"id\" (id=?) (from baseline:no-id)"},
      {sel().baseline({"no-severity-no-pattern"}),
       "kestrane: rule missing \"severity\" (id=r1) (from baseline:no-severity-no-pattern)"},
      {sel().stack({"no-resolution"}), "kestrane: rule missing \"resolution\" (id=r2) (from stack:no-resolution)"},
      {sel().ux({{"empty-pattern", on(true)}}), "kestrane: rule missing \"pattern\" (id=r3) (from ux:empty-pattern)"},
  };
  for (const auto& [selection, message] : cases) {
    auto resolved = resolve_rules_with(docs, selection, "/cfg", "/repo");
    ASSERT_FALSE(resolved.has_value()) << message;
    EXPECT_EQ(resolved.error(), message);
  }
}

// Needs the real regex engine to reject the pattern.
TEST(ResolveDocuments, PatternThatDoesNotCompileIsABadRegex) {
  PackDocuments docs;
  docs.stack["broken"] = {rule("unclosed", "high", "(abc")};
  auto resolved = resolve_rules_with(docs, sel().stack({"broken"}), "/cfg", "/repo");
  ASSERT_FALSE(resolved.has_value());
  // The engine's own wording is not fixed, so only the frame is checked, and the length comparison
  // shows some text sits between prefix and suffix.
  EXPECT_TRUE(resolved.error().starts_with("kestrane: bad regex: ")) << resolved.error();
  EXPECT_TRUE(resolved.error().ends_with(" (from stack:broken)")) << resolved.error();
  EXPECT_GT(resolved.error().size(), std::string("kestrane: bad regex:  (from stack:broken)").size());
}

}  // namespace
}  // namespace kestrane::rules
