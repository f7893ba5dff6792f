#pragma once
// A shell text split into tokens the way the shell reads it: quotes removed,
// backslash-newlines joined, here-documents read, parameters expanded where their value
// is known. Every step is linear in the text: a word, a here-document body or a quoted
// string is read once (command substitutions are measured by a nested read, at most
// kMaxNesting deep), and expansions stop copying known values once the context's
// allowance is spent.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::install::shell {

// Stands in a word for any part whose value cannot be known here: an unknown variable,
// the output of a command substitution.
inline constexpr char kUnknown = '\x01';

enum class TokenKind {
  Word,      // a word (a redirection's target is not one)
  Operator,  // ; ;; ;& & && | || ( ) or a line feed
  Input,     // text the command reads on standard input: a here-document or here-string
  Script,    // the text of a command substitution: a script that runs where the word stands
};

struct Token {
  TokenKind kind = TokenKind::Word;
  std::string text;
  bool plain = true;  // a word written without quotes, escapes or expansions
};

// What expansions know; shared by every text read for one command line, so assignments
// made on the line are seen by the scripts read after it.
struct Context {
  std::map<std::string, std::string> vars;
  std::string arg0;               // $0
  std::vector<std::string> args;  // $1 ...
  std::string home;               // ~ and an unset $HOME
  // Bytes of known values that expansions may still copy; past it a value reads as
  // unknown, so `$A $A $A ...` over a long $A stays linear in the line.
  std::size_t expansionAllowance = 0;
};

struct Reading {
  std::vector<Token> tokens;
  // False when the text ends inside a quote, a substitution or a here-document, or with
  // a backslash-newline: a command placed after it would not run on its own.
  bool complete = true;
};

inline constexpr int kMaxNesting = 24;

Reading read_shell(std::string_view text, Context& context);

}  // namespace kestrane::install::shell
