/*
 * Checks each checker's output parser against a recorded tool output. A fixed table pairs each
 * parser's name with its recorded input file and a normaliser that runs the parser and turns its
 * findings into a JSON array of flat objects. check_one reads the input and the
 * `<name>.expected.json` file, pretty-prints both and compares the texts, so a difference in any
 * field of any finding fails the check. check_parsers runs the table in order and returns one line
 * per entry.
 */
#include "core/selftest/parser_check.hpp"

#include <expected>
#include <functional>

#include "core/checkers/depcruise.hpp"
#include "core/checkers/jscpd.hpp"
#include "core/checkers/knip.hpp"
#include "core/checkers/tsc.hpp"
#include "core/checkers/type_coverage.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::selftest {
namespace {

using util::Json;
using Normaliser = std::function<std::expected<Json, std::string>(const std::string& input)>;

// The recorded type-coverage output was printed in a project at this path.
constexpr const char* kRecordedRoot = "/repo";

// Used by the three normalisers whose recordings are JSON; the text recordings of tsc and
// type-coverage do not pass through it.
std::expected<Json, std::string> json_input(const std::string& input) { return util::parse_json(input); }

// The text parsers cannot fail, so these normalisers return a bare array and the table wraps them
// in lambdas to fit Normaliser.
Json tsc_items(const std::string& input) {
  Json items = Json::array();
  for (const auto& d : checkers::tsc::parse_diagnostics(input))
    items.push_back({{"code", d.code}, {"file", d.file}, {"line", d.line}, {"message", d.message}});
  return items;
}

std::expected<Json, std::string> knip_items(const std::string& input) {
  KESTRANE_TRY_AS(report, json_input(input));
  Json items = Json::array();
  for (const auto& f : checkers::knip::parse_report(*report))
    items.push_back({{"file", f.file}, {"line", f.line}, {"name", f.name}, {"type", f.kind}});
  return items;
}

std::expected<Json, std::string> jscpd_items(const std::string& input) {
  KESTRANE_TRY_AS(report, json_input(input));
  Json items = Json::array();
  for (const auto& c : checkers::jscpd::parse_report(*report))
    items.push_back({{"firstEnd", c.first.end},
                     {"firstFile", c.first.name},
                     {"firstStart", c.first.start},
                     {"lines", c.lines},
                     {"secondEnd", c.second.end},
                     {"secondFile", c.second.name},
                     {"secondStart", c.second.start}});
  return items;
}

std::expected<Json, std::string> depcruise_items(const std::string& input) {
  KESTRANE_TRY_AS(output, json_input(input));
  Json items = Json::array();
  for (const auto& b : checkers::depcruise::parse_breaches(*output))
    items.push_back({{"from", b.from}, {"rule", b.rule}, {"severity", b.severity}, {"to", b.to}});
  return items;
}

// Parsed against the root the recording was printed under, not the current project's root, so the
// result does not depend on where the self-test runs.
Json type_coverage_items(const std::string& input) {
  Json items = Json::array();
  for (const auto& f : checkers::type_coverage::parse_output(input, {kRecordedRoot}))
    items.push_back({{"file", f.file}, {"line", f.line}, {"name", f.text}});
  return items;
}

struct Fixture {
  const char* name;
  const char* input;
  Normaliser normalise;
};

// Built once on first use and shared by every later call; each entry's expected result is read
// from `<name>.expected.json` beside its input.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> table{
      {"tsc", "tsc.txt", [](const std::string& in) -> std::expected<Json, std::string> { return tsc_items(in); }},
      {"knip", "knip.json", knip_items},
      {"jscpd", "jscpd.json", jscpd_items},
      {"depcruise", "depcruise.json", depcruise_items},
      {"type-coverage", "type-coverage.txt",
       [](const std::string& in) -> std::expected<Json, std::string> { return type_coverage_items(in); }},
  };
  return table;
}

// Every early return goes through fail, so a missing or unreadable file gives one FAIL line for
// this parser only and the remaining parsers still run.
CheckLine check_one(const std::string& dir, const Fixture& fixture) {
  const std::string name = fixture.name;
  auto fail = [&](const std::string& why) { return CheckLine{"FAIL parser " + name + ": " + why, true}; };
  auto input_path = util::join(dir, fixture.input);
  auto expected_path = util::join(dir, name + ".expected.json");
  // Checked before reading, so an absent recording is reported as "fixture missing" rather than as
  // a read error.
  if (!util::entry_exists(input_path) || !util::entry_exists(expected_path)) return fail("fixture missing");
  auto input = util::read_file(input_path);
  if (!input) return fail(input.error());
  auto expected = util::read_file(expected_path);
  if (!expected) return fail(expected.error());

  // The expected file is re-rendered by the same pretty-printer as the actual result, so its own
  // indentation and spacing do not matter; if it is not valid JSON, its text is compared as it
  // stands.
  std::string expected_text = *expected;
  if (auto parsed = util::parse_json(expected_text)) expected_text = util::dump_pretty(*parsed);
  auto actual = fixture.normalise(*input);
  if (!actual) return fail(actual.error());
  if (util::dump_pretty(*actual) != expected_text) return fail("parsed output != expected");
  return {"OK parser " + name, false};
}

}  // namespace

// Without any fixture directory it falls back to rules/baseline/fixtures under the root; otherwise
// it uses checker-outputs under the first directory.
std::string parser_fixtures_dir(const Config& config) {
  // The first fixtures directory is always the built-in one.
  if (config.fixtureDirs.empty()) return util::join(config.root, "rules/baseline/fixtures/checker-outputs").string();
  return util::join(config.fixtureDirs.front(), "checker-outputs").string();
}

std::vector<CheckLine> check_parsers(const std::string& fixturesDir) {
  std::vector<CheckLine> lines;
  for (const auto& fixture : fixtures()) lines.push_back(check_one(fixturesDir, fixture));
  return lines;
}

}  // namespace kestrane::selftest
