/*
 * Checks has_test, which decides from a source path and an existence callback whether that source
 * counts as tested; each case's set holds the only paths the callback reports as present.
 */
#include "core/audit/tests_of.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kestrane::audit {
namespace {

// Accepted places are a same-directory .test or .spec file with a ts, tsx or js extension, a
// __tests__ folder beside the source, a test or tests folder next to the package's src, and a
// top-level test or tests tree that mirrors the path with or without its src prefix. A different
// base name, or a path that is not mirrored, does not count.
TEST(AuditTestsOf, WhereTestsLive) {
  const struct {
    const char* source;
    std::set<std::string> files;  // what exists besides the source
    bool tested;
  } cases[] = {
      {"src/a.ts", {}, false},
      {"src/a.ts", {"src/a.test.ts"}, true},
      {"src/a.ts", {"src/a.spec.tsx"}, true},
      {"src/a.tsx", {"src/a.test.js"}, true},
      {"src/a.ts", {"src/b.test.ts"}, false},
      {"src/a.ts", {"src/__tests__/a.spec.ts"}, true},
      {"src/a.ts", {"src/__tests__/a.ts"}, true},
      {"packages/core/src/lib/run.ts", {"packages/core/src/lib/__tests__/run.test.ts"}, true},
      {"packages/core/src/run.ts", {"packages/core/src/__tests__/run.spec.ts"}, true},
      {"packages/core/src/run.ts", {"packages/core/test/run.test.ts"}, true},
      {"packages/core/src/run.ts", {"packages/core/tests/run.spec.ts"}, true},
      {"src/foo/bar.ts", {"test/foo/bar.test.ts"}, true},
      {"src/foo/bar.ts", {"tests/src/foo/bar.spec.ts"}, true},
      {"src/foo/bar.ts", {"test/bar.test.ts"}, false},  // not the mirrored path
      {"src/foo/bar.ts", {"src/other/__tests__/bar.test.ts"}, false},
      // Test files themselves are never untested.
      {"src/a.test.ts", {}, true},
      {"src/__tests__/a.spec.ts", {}, true},
      {"packages/x/__tests__/helpers.ts", {}, true},
      {"test/setup.ts", {}, true},
      {"src/contest.ts", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_test(c.source, [&](const std::string& path) { return c.files.contains(path); }), c.tested)
        << c.source;
}

}  // namespace
}  // namespace kestrane::audit
