// Files that are not valid UTF-8 are gated like any other: their undecodable bytes
// read as U+FFFD, and the lines around them keep their identity.
#include <gtest/gtest.h>

#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

const std::string kCfg = ".kestrane/config.toml";

std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }

TEST(UndecodableText, AnInvalidByteDoesNotHideAViolation) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  repo.write("src/a.ts", "const a = 1;\nconst x = foo as any;\n\xFF\n");
  repo.stage({"src/a.ts"});
  auto r = repo.run(staged());
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  EXPECT_NE(visible.find("[HIGH] as-any-cast src/a.ts:2\n  × const x = foo as any;\n"), std::string::npos) << visible;

  // The line that holds the byte is reported as it decodes.
  repo.write("src/a.ts", "const a = 1;\nconst x = \"\xFF\" as any;\n");
  repo.stage({"src/a.ts"});
  r = repo.run(staged());
  visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  EXPECT_NE(visible.find("[HIGH] as-any-cast src/a.ts:2\n  × const x = \"\xEF\xBF\xBD\" as any;\n"), std::string::npos)
      << visible;
}

TEST(UndecodableText, ValidLinesKeepTheirBaselineIdentity) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  repo.write("src/a.ts", "const a = x as any;\n");
  auto baseline = repo.run({"baseline", "--config", kCfg});
  ASSERT_EQ(baseline.exitCode, 0) << baseline.err;

  // The baselined line is still known once an undecodable line joins the file; only
  // the new violation blocks.
  repo.write("src/a.ts", "const a = x as any;\nconst b = \"\xFF\" as any;\n");
  repo.stage({"src/a.ts"});
  auto r = repo.run(staged());
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  EXPECT_NE(visible.find("src/a.ts:2\n"), std::string::npos) << visible;
  EXPECT_EQ(visible.find("src/a.ts:1\n"), std::string::npos) << visible;
  EXPECT_NE(visible.find("1 violation(s) in 1 file(s)."), std::string::npos) << visible;
}

}  // namespace
}  // namespace kestrane::test
