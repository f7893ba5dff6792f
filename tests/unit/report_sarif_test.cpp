// The pieces of a SARIF report that code-scanning services are strict about.
#include "core/gate/report_sarif.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(ReportSarif, PathsBecomeRelativeUriReferences) {
  const std::pair<std::string, std::string> cases[] = {
      {"src/a.ts", "src/a.ts"},
      {"src/sp ace/x.ts", "src/sp%20ace/x.ts"},
      {"src/100%.ts", "src/100%25.ts"},
      {"src/ü.ts", "src/%C3%BC.ts"},
      {"c:/x.ts", "c%3A/x.ts"},  // never read as a scheme
      {"src/#?[]@!$&'()*+,;=.ts", "src/%23%3F%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D.ts"},
      {std::string("src/\x01\n\xff.ts"), "src/%01%0A%FF.ts"},
      {"a-b_c.d~e/f", "a-b_c.d~e/f"},
  };
  // Each pair is a path and the URI path_uri must return: letters, digits, "-", "_", ".", "~" and
  // "/" stay as written, and every other byte, including each byte of a multi-byte UTF-8
  // character, becomes %XX in upper-case hex.
  for (const auto& [path, uri] : cases) EXPECT_EQ(path_uri(path), uri) << path;
}

TEST(ReportSarif, SeveritiesMapToLevels) {
  // Only the exact lower-case "critical" and "high" give error; "High" and the empty string fall
  // through to note, as "low" does.
  const std::pair<std::string, std::string> cases[] = {
      {"critical", "error"}, {"high", "error"}, {"medium", "warning"}, {"low", "note"}, {"", "note"}, {"High", "note"},
  };
  for (const auto& [severity, level] : cases) EXPECT_EQ(sarif_level(severity), level) << severity;
}

}  // namespace
}  // namespace kestrane
