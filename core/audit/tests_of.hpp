#pragma once
// Where a source file's tests live: beside it (`name.test.ts`, `name.spec.ts`), in a
// `__tests__` directory, or in a `test`/`tests` tree that mirrors the source path
// (`test/foo/name.test.ts` for `src/foo/name.ts`, at the top level or in a package).
#include <functional>
#include <string>
#include <string_view>

namespace kestrane::audit {

// Whether `path` is itself a test file (so never "untested").
bool is_test_file(std::string_view path);

// Whether `path` is a test file or `exists` holds for one of its tests' paths
// (repository-relative, "/" separators).
bool has_test(std::string_view path, const std::function<bool(const std::string&)>& exists);

}  // namespace kestrane::audit
