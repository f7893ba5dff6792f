#pragma once
// Structural rules: ast-grep rule files run by the external `ast-grep` program.
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/rules/violation.hpp"
#include "core/util/text_source.hpp"

namespace kestrane::structural {

struct AstGrepResult {
  std::vector<Violation> violations;  // engine "ast", in ast-grep's order
  std::vector<std::string> messages;  // warnings and errors of this run
  bool ran = true;                    // false when the program was missing or did not start
};

// Scans `files` (repository-relative), or the configured roots when absent. With
// `scanAll` false only .ts/.tsx files are passed. With `content` (and `files`) the
// files are read from it rather than from the working tree, so that a staged run
// checks what is committed. Never fails as a call.
AstGrepResult runAstGrep(const Config& config, const std::optional<std::vector<std::string>>& files, bool scanAll,
                         util::TextSource* content = nullptr);

// Adds the result to a gate run: messages become notes; astDisable, the UX sub-module
// and structural module selections filter the violations and set their severities; on
// test files only the tests module's rules are kept, and only there.
void merge_structural(const AstGrepResult& result, const Config& config, std::vector<Violation>& violations,
                      std::vector<std::string>& notes);

}  // namespace kestrane::structural
