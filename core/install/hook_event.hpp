#pragma once
// The event an agent hands its hook on standard input: one JSON object, of which the
// hooks need a few string members. Read in one pass with a constant amount of state per
// open container, so a document nested a few hundred thousand levels deep, or holding
// megabytes of tool output, costs time in proportion to its size. Members that are
// missing or of another type read as absent; a malformed document keeps what was read
// before the fault.
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::install {

struct HookEvent {
  std::optional<std::string> cwd;
  std::optional<std::string> sessionId;
  std::optional<std::string> model;  // "model" as a string, else "model"."id"
  // tool_input.command; an array of strings (a command sent as an argument vector)
  // comes back as a shell line that quotes each element.
  std::optional<std::string> command;
  std::optional<std::string> filePath;  // tool_input.file_path, else tool_input.path
  bool stopHookActive = false;          // a Stop event sent while a stop hook's refusal is being answered
};

HookEvent read_hook_event(std::string_view json);

}  // namespace kestrane::install
