// Reading a hook script far enough to know whether the next line runs at the top level.
#include "core/install/shell_syntax.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrane::install {
namespace {

// Each case is a script prefix, and ends_at_top_level must say whether a line appended after it
// would run outside every open construct. The true cases cover closed constructs, keywords hidden
// in words, quotes, comments and here-documents, and operators that end a command (&, <<<). The
// false cases cover unfinished constructs, lines that continue, and closers that match nothing.
TEST(ShellSyntax, EndsAtTopLevel) {
  struct Case {
    const char* name;
    std::string script;  // everything above the line in question
    // Expected result. It is false both for a construct still open and for a closer with nothing
    // to close, as "stray closer" and "mismatched closer" show.
    bool top_level;
  };
  // The case block uses patterns with and without the opening "(" and both the ";;" and ";&"
  // terminators. "closed here-documents" uses <<- with a quoted delimiter indented by tabs.
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"plain commands", "#!/bin/sh\nnpm test\nnpx lint-staged --quiet\n", true},
      {"closed if, loops, case, group, subshell",
       "if a; then b; elif c; then d; else e; fi\n"
       "while read -r f; do echo \"$f\"; done < list\n"
       "for f in a b; do :; done\n"
       "case \"$1\" in\n  (a) x ;;\n  b|c) y ;&\n  *) ;;\nesac\n"
       "{ a; b; } > log\n"
       "( cd sub && make )\n",
       true},
      {"function definitions", "f() {\n  exit 1\n}\nfunction g {\n  exit 2\n}\nfunction h() { :; }\n", true},
      {"keywords in words, quotes and comments",
       "echo if case do {\n# while\nx='fi ) done'\ny=\"$(echo ')' \"esac\")\"\nz=`echo }` ${w:-fi}\n", true},
      {"assignment before a command", "A=1 B=\"2 3\" if_not_a_keyword\n", true},
      {"closed here-documents", "cat <<EOF\nif\nEOF\ncat <<-'END' | sort\n\tcase\n\tEND\n", true},
      {"here-string", "grep -q x <<< \"$y\"\n", true},
      {"background job", "server &\n", true},
      {"open if", "if [ -n \"$CI\" ]; then\n", false},
      {"open else", "if a; then\n  b\nelse\n", false},
      {"open loop", "while true; do\n", false},
      {"open case item", "case $x in\n  a)\n", false},
      {"open case header", "case $x\n", false},
      {"open function body", "f() {\n  echo\n", false},
      {"open subshell", "(\n  cd sub\n", false},
      {"pipeline continues", "npm test |\n", false},
      {"and-list continues across a comment", "npm test &&\n  # then\n", false},
      {"backslash continues", "npm test \\\n", false},
      {"open here-document", "cat <<EOF\nline\n", false},
      {"open double quote", "echo \"abc\n", false},
      {"open single quote", "echo 'abc\n", false},
      {"open command substitution", "x=$(\n  date\n", false},
      {"stray closer", "fi\n", false},
      {"mismatched closer", "if a; then\n  b\ndone\n", false},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT, so the trace names the case that failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ends_at_top_level(c.script), c.top_level);
  }
}

}  // namespace
}  // namespace kestrane::install
