// --format json|sarif for scripts and code-scanning services, and NO_COLOR for the text
// report. The exit status never depends on the format.
#include <gtest/gtest.h>

#include "core/ledger/line_hash.hpp"
#include "core/util/json.hpp"
#include "core/util/process.hpp"
#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"
#include "tests/support/text.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";
const std::string kAnyLine = "const x = foo as any;\n";
// A literal in the shape of a live key; the tests check that it is masked and that its middle
// characters never appear in any output.
const std::string kKeyLine = "const key = \"sk_live_abcdefghijklmnop1234\";\n";

// A parse failure is recorded but an empty Json is returned, so the test goes on and its later
// field checks fail with context.
util::Json parse(const std::string& text) {
  auto doc = util::parse_json(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? *doc : util::Json();
}

// A repository with two staged violations (one line holding a live key) and no baseline.
void stage_two_violations(const TempRepo& repo) {
  repo.write_config("baseline = [\"as-any\", \"live-secrets\"]\n");
  repo.write("src/ok.ts", "export const ok = 1;\n");
  // Committing src/ok.ts first gives the repository a HEAD, so the later staged run has a
  // committed tree to compare against, and no baseline file is written.
  repo.commit_all();
  repo.write("src/b.ts", kKeyLine);
  repo.write("src/a.ts", "export const a = 1;\n" + kAnyLine);
  repo.stage({"src/a.ts", "src/b.ts"});
}

TEST(ReportFormats, JsonCarriesEveryFieldAndTheTextReportIsNotPrinted) {
  TempRepo repo;
  stage_two_violations(repo);
  // In JSON mode the text report is suppressed: standard error stays empty while the exit status
  // is still 1.
  auto r = repo.run({"--staged", "--config", kCfg, "--format", "json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  util::Json doc = parse(r.out);
  EXPECT_EQ(doc["schemaVersion"], 1);
  EXPECT_EQ(doc["mode"], "staged");
  EXPECT_EQ(doc["status"], 1);
  EXPECT_EQ(doc["baselined"], 0);
  EXPECT_EQ(doc["warnings"],
            util::Json::array({"no baseline — run: kestrane baseline --config <config> to absorb pre-existing "
                               "violations"}));
  // Violations come in file order, src/a.ts before src/b.ts.
  ASSERT_EQ(doc["violations"].size(), 2u) << r.out;
  const util::Json& first = doc["violations"][0];
  EXPECT_EQ(first["engine"], "regex");
  EXPECT_EQ(first["ruleId"], "as-any-cast");
  EXPECT_EQ(first["severity"], "high");
  EXPECT_EQ(first["file"], "src/a.ts");
  EXPECT_EQ(first["line"], 2);
  EXPECT_EQ(first["snippet"], "const x = foo as any;");
  EXPECT_FALSE(first["message"].get<std::string>().empty());
  EXPECT_FALSE(first["fix"].get<std::string>().empty());
  const util::Json& key = doc["violations"][1];
  EXPECT_EQ(key["file"], "src/b.ts");
  // The 16 characters between the "sk_live_" prefix and the last four are replaced by 16
  // asterisks.
  EXPECT_EQ(key["snippet"], "const key = \"sk_live_****************1234\";") << key;
  EXPECT_FALSE(contains(r.out, "abcdefghijklmnop"));

  // A clean run is a document too, and the file mode names itself.
  auto clean = repo.run({"--file", "src/ok.ts", "--config", kCfg, "--format", "json"});
  EXPECT_EQ(clean.exitCode, 0);
  util::Json none = parse(clean.out);
  EXPECT_EQ(none["mode"], "file");
  EXPECT_EQ(none["status"], 0);
  EXPECT_EQ(none["violations"], util::Json::array());
}

TEST(ReportFormats, SarifIsValidAndLocatesEveryFinding) {
  TempRepo repo;
  stage_two_violations(repo);
  // Names and lines a URI or a JSON string must not carry raw (FF FF is no byte-order
  // mark: the text stays undecodable UTF-8).
  repo.write("src/sp ace/%ü\x01.ts", "\xff\xff " + kAnyLine);
  repo.stage({"src/sp ace/%ü\x01.ts"});
  auto r = repo.run({"--staged", "--config", kCfg, "--format", "sarif"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");

  // Written beside the repository, not inside it, so the file never appears in the checked tree.
  const std::filesystem::path sarif = repo.root().parent_path() / "out.sarif";
  write_file(sarif, r.out);
  // An external script validates the output against the SARIF 2.1.0 schema in the test fixtures.
  auto valid =
      util::run_process({"/usr/bin/python3", kestrane::test::source_dir() + "/tests/support/validate_sarif.py",
                         kestrane::test::source_dir() + "/tests/fixtures/sarif-schema-2.1.0.json", sarif.string()});
  EXPECT_TRUE(valid.ok()) << valid.out << valid.err << r.out;

  util::Json doc = parse(r.out);
  EXPECT_EQ(doc["version"], "2.1.0");
  const util::Json& run = doc["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "kestrane");
  EXPECT_EQ(run["tool"]["driver"]["version"], "0.1.0");
  const util::Json& rules = run["tool"]["driver"]["rules"];
  // Three results share two rules: both cast findings point to the single as-any-cast entry
  // through ruleIndex.
  ASSERT_EQ(rules.size(), 2u) << r.out;
  EXPECT_EQ(rules[0]["id"], "as-any-cast");
  EXPECT_EQ(rules[0]["defaultConfiguration"]["level"], "error");
  EXPECT_EQ(rules[1]["id"], "live-secret-literal");

  const util::Json& results = run["results"];
  ASSERT_EQ(results.size(), 3u) << r.out;
  std::vector<std::string> uris;
  for (const auto& result : results) {
    uris.push_back(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]);
    EXPECT_EQ(result["ruleId"], rules[result["ruleIndex"].get<std::size_t>()]["id"]);
  }
  // Each URI is percent-encoded per byte: the space becomes %20, "%" becomes %25, "ü" becomes its
  // two UTF-8 bytes %C3%BC, and byte 0x01 becomes %01.
  EXPECT_EQ(uris, (std::vector<std::string>{"src/a.ts", "src/b.ts", "src/sp%20ace/%25%C3%BC%01.ts"}));
  const util::Json& first = results[0];
  EXPECT_EQ(first["level"], "error");
  EXPECT_EQ(first["locations"][0]["physicalLocation"]["region"]["startLine"], 2);
  Violation v{.ruleId = "as-any-cast",
              .file = "src/a.ts",
              .lineText = "const x = foo as any;",
              .snippet = "const x = foo as any;",
              .engine = "regex"};
  // The SARIF fingerprint must equal the ledger's line_hash built from the same rule, file, line
  // text, snippet and engine.
  EXPECT_EQ(first["partialFingerprints"]["lineHash/v1"], ledger::line_hash(v));
  EXPECT_FALSE(contains(r.out, "abcdefghijklmnop"));
}

// Findings whose severity does not block are shown after the report (or alone, with
// status 0), marked "blocking": false in JSON and never above "warning" in SARIF.
TEST(ReportFormats, AdvisoriesAreShownButNeverBlock) {
  TempRepo repo;
  // Only critical findings block staged runs, so the high-severity cast becomes an advisory.
  repo.write_config("baseline = [\"as-any\", \"live-secrets\"]\n[gate]\nstaged = [\"critical\"]\n");
  repo.write("src/ok.ts", "export const ok = 1;\n");
  repo.commit_all();
  auto quiet = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");

  repo.write("src/a.ts", "export const a = 1;\n" + kAnyLine);
  repo.stage({"src/a.ts"});
  // With only an advisory the exit status is 0, and the advisory block is still printed.
  auto alone = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(alone.exitCode, 0);
  EXPECT_EQ(strip_ansi(alone.err),
            "KESTRANE advisory: 1 finding(s) that do not block\n"
            "  [HIGH] as-any-cast src/a.ts:2 const x = foo as any;\n");

  repo.write("src/b.ts", kKeyLine);
  repo.stage({"src/b.ts"});
  auto both = repo.run({"--staged", "--config", kCfg});
  EXPECT_EQ(both.exitCode, 1);
  const std::string text = strip_ansi(both.err);
  // The blocking key finding is reported first, and the advisory block comes after it at the end
  // of the output.
  EXPECT_LT(text.find("live-secret-literal src/b.ts:1"), text.find("KESTRANE advisory: 1 finding(s)")) << text;
  EXPECT_TRUE(text.ends_with("  [HIGH] as-any-cast src/a.ts:2 const x = foo as any;\n")) << text;

  util::Json doc = parse(repo.run({"--staged", "--config", kCfg, "--format", "json"}).out);
  ASSERT_EQ(doc["violations"].size(), 2u) << doc;
  EXPECT_EQ(doc["violations"][0]["ruleId"], "live-secret-literal");
  EXPECT_EQ(doc["violations"][0]["blocking"], true);
  EXPECT_EQ(doc["violations"][1]["ruleId"], "as-any-cast");
  // JSON lists the blocking finding first and marks the advisory with blocking false.
  EXPECT_EQ(doc["violations"][1]["blocking"], false);

  util::Json sarif = parse(repo.run({"--staged", "--config", kCfg, "--format", "sarif"}).out);
  const util::Json& results = sarif["runs"][0]["results"];
  ASSERT_EQ(results.size(), 2u) << sarif;
  EXPECT_EQ(results[0]["level"], "error");
  EXPECT_EQ(results[1]["ruleId"], "as-any-cast");
  // In SARIF the advisory is capped at "warning" while the blocking finding stays "error".
  EXPECT_EQ(results[1]["level"], "warning");
}

TEST(ReportFormats, UnknownFormatIsAUsageError) {
  TempRepo repo;
  repo.write_config("");
  auto r = repo.dispatch({"--staged", "--config", kCfg, "--format", "xml"});
  EXPECT_EQ(r.exitCode, 2);
  // An unknown format is refused before any check runs: status 2, one line on standard error,
  // nothing on standard output.
  EXPECT_EQ(r.err, "kestrane: --format must be text|json|sarif\n");
  EXPECT_EQ(r.out, "");
}

TEST(ReportFormats, NoColorRemovesExactlyTheEscapeSequences) {
  TempRepo repo;
  stage_two_violations(repo);
  const std::vector<std::string> args{"--staged", "--config", kCfg};
  auto coloured = repo.run(args);
  auto plain = repo.run(args, {"NO_COLOR=1"});
  auto empty = repo.run(args, {"NO_COLOR="});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_TRUE(contains(coloured.err, "\x1b["));
  EXPECT_FALSE(contains(plain.err, "\x1b"));
  // The plain report equals the coloured one with its escape sequences stripped, so NO_COLOR
  // changes nothing else.
  EXPECT_EQ(plain.err, strip_ansi(coloured.err));
  EXPECT_EQ(empty.err, coloured.err);  // set but empty: colours stay
}

}  // namespace
}  // namespace kestrane::test
