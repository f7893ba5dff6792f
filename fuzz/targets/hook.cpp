// The agent hooks' readers: the event JSON an agent sends, and the shell line of a Bash
// call read for what it does to the gate (the same bytes also read as a line directly,
// and by the pre-commit hook's top-level reader).
#include <map>
#include <string>

#include "core/install/commit_line.hpp"
#include "core/install/hook_event.hpp"
#include "core/install/shell_syntax.hpp"
#include "core/install/shell_words.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {
namespace {

std::map<std::string, std::string> aliases(const std::string&) {
  return {{"ci", "commit"}, {"cnv", "commit --no-verify"}, {"sc", "!git commit \"$@\""}, {"loop", "loop"}};
}

void read_line(std::string_view line) {
  const install::LineVerdict verdict = install::read_commit_line(line, "/work/repo", "/home/u", aliases);
  if (verdict.refusal) {
    require(verdict.refusal->message.starts_with("kestrane: refused "), "a refusal without its prefix");
    require(verdict.refusal->dir.starts_with("/"), "a refusal in a relative directory");
  }
  for (const auto& dir : verdict.gateDirs) require(dir.starts_with("/"), "a gate in a relative directory");
}

}  // namespace

int hook(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = as_text(data, size);
  const install::HookEvent event = install::read_hook_event(text);
  if (event.command) read_line(*event.command);
  read_line(text);
  install::shell::Context context;
  context.expansionAllowance = 1 << 20;
  const install::shell::Reading reading = install::shell::read_shell(text, context);
  for (const auto& token : reading.tokens)
    require(token.kind != install::shell::TokenKind::Operator || !token.text.empty(), "an empty operator");
  (void)install::ends_at_top_level(text);
  return 0;
}

}  // namespace kestrane::fuzz
