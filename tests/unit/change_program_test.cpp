// Which files a change's program must keep beside the change (those that can declare
// names for every file), and the project's root files read from the compiler's
// --showConfig output.
#include <gtest/gtest.h>

#include "core/checkers/change_program.hpp"

namespace kestrane::checkers::change_program {
namespace {

TEST(ChangeProgram, FilesThatCanDeclareGlobalNames) {
  struct Case {
    const char* path;
    const char* text;
    bool global;
  };
  const Case cases[] = {
      {"src/a.ts", "import { b } from './b';\nexport const a = b;\n", false},
      {"src/a.ts", "export * from './b';\n", false},
      {"src/a.ts", "export{ a };\nconst a = 1;\n", false},
      {"src/a.tsx", "const x = 1;\nexport default x;\n", false},
      // Declaration files, whatever they hold.
      {"types/env.d.ts", "export interface Env { a: string }\n", true},
      {"types/env.d.mts", "export {};\n", true},
      {"src/styles.d.css.ts", "export const root: string;\n", true},
      {"src/data.ts", "export const data = 1;\n", false},
      {"src/d.ts", "export const d = 1;\n", false},
      // Scripts: their top-level declarations are global.
      {"src/legacy.ts", "function helper() { return 1; }\n", true},
      {"src/legacy.js", "const x = require('x');\nmodule.exports = x;\n", true},
      {"src/indented.ts", "function f() {\n  import('./lazy');\n  return import.meta;\n}\n", true},
      {"src/indented.ts", "namespace N {\n  export const a = 1;\n}\n", true},
      {"src/empty.ts", "", true},
      // Modules that reach the global scope.
      {"src/aug.ts", "export {};\ndeclare global {\n  interface Window { app: string }\n}\n", true},
      {"src/aug.ts", "import 'x';\ndeclare module 'x' {\n  const y: number;\n}\n", true},
      {"src/ref.ts", "/// <reference types=\"vite/client\" />\nexport const a = 1;\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(declares_globals(c.path, c.text), c.global) << c.path << ": " << c.text;
}

TEST(ChangeProgram, RootFilesFromShowConfig) {
  const std::string shown =
      "{\n  \"compilerOptions\": {\"strict\": true},\n  \"files\": [\n    \"./src/a.ts\",\n"
      "    \"./src/deep/../b.tsx\",\n    \"../shared/c.ts\",\n    \"../../../outside/d.ts\",\n    7\n  ]\n}\n";
  auto files = parse_root_files(shown, "/repo", "packages/app/tsconfig.json");
  ASSERT_TRUE(files.has_value()) << files.error();
  EXPECT_EQ(*files, (std::vector<std::string>{"packages/app/src/a.ts", "packages/app/src/b.tsx", "packages/shared/c.ts",
                                              "/outside/d.ts"}));
  // A project with no root file lists none; what is not the tool's JSON is an error.
  EXPECT_EQ(
      parse_root_files("{\"compilerOptions\": {}}", "/repo", "tsconfig.json").value_or(std::vector{std::string("x")}),
      std::vector<std::string>{});
  EXPECT_FALSE(parse_root_files("error TS5083: Cannot read file", "/repo", "tsconfig.json").has_value());
  EXPECT_FALSE(parse_root_files("{\"files\": \"src/a.ts\"}", "/repo", "tsconfig.json").has_value());
}

}  // namespace
}  // namespace kestrane::checkers::change_program
