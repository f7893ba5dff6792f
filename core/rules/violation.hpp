#pragma once
#include <cstdint>
#include <string>

namespace kestrane {

// One rule hit, whatever engine produced it ("regex", "ast", "checker:<name>").
struct Violation {
  std::string ruleId{};
  std::string severity{};
  std::string category{};
  std::string file{};      // repository-relative, "/" separators
  std::string lineText{};  // the whole line, untrimmed (may end in "\r")
  std::string snippet{};   // trimmed line, cut for display
  std::string resolution{};
  std::string engine{};
  std::uint32_t line = 0;  // 1-based
  // What the rule says, when the engine knows it: a regex rule's title, an ast-grep
  // rule's message. Not part of the violation's identity.
  std::string message{};
  // The regex finding of the same fault on the same line that this structural one
  // replaced: its rule id and snippet, so that a suppression or baseline entry written
  // for it still holds. Not part of this violation's identity.
  std::string replacedRuleId{};
  std::string replacedSnippet{};
};

}  // namespace kestrane
