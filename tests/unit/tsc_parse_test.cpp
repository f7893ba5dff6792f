// The tsc output parsers and settings, on lines the pinned and newer compilers print.
#include <gtest/gtest.h>

#include "core/checkers/tsc.hpp"

namespace kestrane::checkers::tsc {
namespace {

// Five lines become diagnostics. The orphan continuation has no diagnostic to join, so it is
// dropped. The blank line, the summary, the warning and the line with a non-numeric position are
// also dropped. Indented lines that follow a diagnostic are added to its message.
TEST(TscParse, DiagnosticsWithContinuations) {
  const std::string output =
      "  orphan continuation before any diagnostic\n"
      "src/a.ts(14,14): error TS2322: Type 'string' is not assignable to type 'number'.\n"
      "src/a.ts(21,14): error TS2322: Type '(value: string) => void' is not assignable to type 'Handler'.\r\n"
      "  Types of parameters 'value' and 'value' are incompatible.\r\n"
      "    Type 'number' is not assignable to type 'string'.\n"
      "\n"
      "Found 3 errors in 1 file.\n"
      "src\\win\\b.ts(12,5): error TS2322: back\\slash message stays\n"
      "lib (old)/c(1).ts(99999999999,1): error TS7006: line too large\n"
      "src/d.ts(3,1): error TS1005: \n"
      "\tindented with a tab\n"
      "src/e.ts(1,2): warning TS6133: not an error line\n"
      "src/e.ts(x,2): error TS6133: not a number\n";
  auto diagnostics = parse_diagnostics(output);
  ASSERT_EQ(diagnostics.size(), 5u);
  EXPECT_EQ(diagnostics[0].file, "src/a.ts");
  EXPECT_EQ(diagnostics[0].line, 14u);
  EXPECT_EQ(diagnostics[0].code, "TS2322");
  EXPECT_EQ(diagnostics[0].message, "Type 'string' is not assignable to type 'number'.");
  // Continuation lines are trimmed, including their \r\n endings, and joined to the message with
  // single spaces in the order they appear.
  EXPECT_EQ(diagnostics[1].message,
            "Type '(value: string) => void' is not assignable to type 'Handler'. Types of parameters 'value' and "
            "'value' are incompatible. Type 'number' is not assignable to type 'string'.");
  // Backslashes in the file path become forward slashes, while those in the message stay as
  // printed.
  EXPECT_EQ(diagnostics[2].file, "src/win/b.ts");
  EXPECT_EQ(diagnostics[2].message, "back\\slash message stays");
  // The shortest file prefix that lets the rest match; an out-of-range line becomes 1.
  EXPECT_EQ(diagnostics[3].file, "lib (old)/c(1).ts");
  EXPECT_EQ(diagnostics[3].line, 1u);
  // An empty message takes the continuation without a leading space.
  EXPECT_EQ(diagnostics[4].message, "indented with a tab");
}

// Only unindented lines of the form "error TS<digits>: text" count as project-level errors. The
// indented line, the code without digits and the line with a file position are all rejected.
TEST(TscParse, ProjectLevelErrors) {
  const std::string output =
      "error TS5058: The specified path does not exist: '/abs/nope/tsconfig.json'.\n"
      "error TS18003: No inputs were found in config file 'x'.\r\n"
      "  error TS1: indented is not project-level\n"
      "error TS: no digits\n"
      "tsconfig.json(6,5): error TS5023: Unknown compiler option 'x'.\n";
  auto errors = parse_global_errors(output);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].code, "TS5058");
  EXPECT_EQ(errors[0].text, "The specified path does not exist: '/abs/nope/tsconfig.json'.");
  EXPECT_EQ(errors[1].code, "TS18003");
  EXPECT_EQ(errors[1].text, "No inputs were found in config file 'x'.");
  // The two parsers do not overlap: a project-level line yields no file diagnostic.
  EXPECT_TRUE(parse_diagnostics("error TS5058: nope\n").empty());
}

// A file counts as config when its final extension is json in any letter case. A .json that is
// followed by another extension, as in data.json.ts, makes it a source file.
TEST(TscParse, ConfigDiagnosticsAreTheJsonOnes) {
  auto diagnostics = parse_diagnostics(
      "tsconfig.legacy.json(6,5): error TS5102: Option 'baseUrl' has been removed.\n"
      "  Use '\"paths\": {\"*\": [\"./*\"]}' instead.\n"
      "packages/web/tsconfig.JSON(2,1): error TS1005: ']' expected.\n"
      "src/data.json.ts(1,1): error TS2322: a source file\n");
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_TRUE(is_config_diagnostic(diagnostics[0]));
  // The continuation's quotes and braces pass through unchanged.
  EXPECT_EQ(diagnostics[0].message, "Option 'baseUrl' has been removed. Use '\"paths\": {\"*\": [\"./*\"]}' instead.");
  EXPECT_TRUE(is_config_diagnostic(diagnostics[1]));
  EXPECT_FALSE(is_config_diagnostic(diagnostics[2]));
}

TEST(TscParse, ProjectSettingAndBuildInfoKey) {
  using util::Json;
  // A missing setting, or one that is neither a string nor an array (true, 5), falls back to
  // tsconfig.json. An array keeps only its string entries, and when none remain the result is
  // empty rather than the default.
  const std::vector<std::pair<Json, std::vector<std::string>>> cases{
      {Json::object(), {"tsconfig.json"}},
      {Json(true), {"tsconfig.json"}},
      {{{"tsconfig", "web/tsconfig.json"}}, {"web/tsconfig.json"}},
      {{{"tsconfig", Json::array({"a/tsconfig.json", 3, "b.json"})}}, {"a/tsconfig.json", "b.json"}},
      {{{"tsconfig", Json::array()}}, {}},
      {{{"tsconfig", Json::array({1, false})}}, {}},
      {{{"tsconfig", 5}}, {"tsconfig.json"}},
  };
  for (const auto& [table, projects] : cases) EXPECT_EQ(project_list(table), projects) << table.dump();

  // Each run of slashes, spaces or non-ASCII bytes becomes one underscore, and dots are kept. For
  // example, "../a  b//c" gives ".._a_b_c", and the two bytes of é give a single "_".
  EXPECT_EQ(build_info_key("tsconfig.json"), "tsconfig.json");
  EXPECT_EQ(build_info_key("packages/web/tsconfig.json"), "packages_web_tsconfig.json");
  EXPECT_EQ(build_info_key("../a  b//c/tsconfig.json"), ".._a_b_c_tsconfig.json");
  EXPECT_EQ(build_info_key("web/tsconfig.é.json"), "web_tsconfig._.json");
}

}  // namespace
}  // namespace kestrane::checkers::tsc
