// The agent event read for the few members the hooks use, whatever else it holds.
#include "core/install/hook_event.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrane::install {
namespace {

// Each case runs through the same loop body, so one table covers well-formed, oddly typed,
// truncated and non-JSON input.
TEST(HookEvent, MembersAsTheHooksUseThem) {
  struct Case {
    const char* name;
    std::string json;
    // An empty optional means the reader must leave that member unset, and stopHookActive defaults
    // to false, so only the stop event case lists it.
    std::optional<std::string> command, filePath, model, cwd;
    bool stopHookActive = false;
  };
  // In "argv quoted for the shell", each text element is single-quoted and an inner ' becomes '\''
  // (it's → 'it'\''s'), while the number 3 adds nothing. Only top-level cwd, model and
  // tool_input's own command or path count, as the nested case shows.
  const Case cases[] = {
      {"bash", R"({"cwd":"/r","tool_input":{"command":"git commit -m \"x\""}})", "git commit -m \"x\"", {}, {}, "/r"},
      {"argv quoted for the shell",
       R"({"tool_input":{"command":["git","commit","-m","it's",3]}})",
       "'git' 'commit' '-m' 'it'\\''s'",
       {},
       {},
       {}},
      {"file_path before path", R"({"tool_input":{"path":"b.ts","file_path":"a.ts"}})", {}, "a.ts", {}, {}},
      {"path alone", R"({"tool_input":{"path":"b.ts"}})", {}, "b.ts", {}, {}},
      {"model as text", R"({"model":"opus","session_id":"s"})", {}, {}, "opus", {}},
      {"model as object", R"({"model":{"display_name":"Opus","id":"claude-opus"}})", {}, {}, "claude-opus", {}},
      {"members of other types", R"({"cwd":1,"model":null,"tool_input":"git commit"})", {}, {}, {}, {}},
      {"nested members of the same names",
       R"({"tool_response":{"cwd":"/x","tool_input":{"command":"no"}},"tool_input":{"x":{"command":"no"}}})",
       {},
       {},
       {},
       {}},
      {"escapes decoded",
       R"({"tool_input":{"file_path":"/r/\u00e9t\u00e9 \"d\" \ud83d\ude80.ts"}})",
       {},
       "/r/été \"d\" 🚀.ts",
       {},
       {}},
      {"stop event", R"({"hook_event_name":"Stop","stop_hook_active":true})", {}, {}, {}, {}, true},
      {"cut short after the command", R"({"cwd":"/r","tool_input":{"command":"ls"},"tool_resp)", "ls", {}, {}, "/r"},
      {"not JSON", "git commit", {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Failure has no separate channel: invalid or truncated input shows only as unset members, and
    // members read before a cut are kept.
    const HookEvent event = read_hook_event(c.json);
    EXPECT_EQ(event.command, c.command);
    EXPECT_EQ(event.filePath, c.filePath);
    EXPECT_EQ(event.model, c.model);
    EXPECT_EQ(event.cwd, c.cwd);
    EXPECT_EQ(event.stopHookActive, c.stopHookActive);
  }
}

}  // namespace
}  // namespace kestrane::install
