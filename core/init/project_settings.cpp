#include "core/init/project_settings.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/install/agent_hooks.hpp"
#include "core/install/run_time_command.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::init {
namespace fs = std::filesystem;
namespace {

// The project file is shared through the repository, so an entry counts as present only
// in the complete form the agents run.
bool merge_all(util::Json& doc, const HookCommands& commands) {
  using install::Presence;
  bool changed = install::merge_hook_entry(doc, "PreToolUse", "Bash", commands.commit, Presence::TypeAndCommand);
  changed |= install::merge_hook_entry(doc, "PostToolUse", "Edit|Write", commands.edit, Presence::TypeAndCommand);
  changed |=
      install::merge_hook_entry(doc, "SessionStart", std::nullopt, commands.sessionStart, Presence::TypeAndCommand);
  changed |= install::merge_hook_entry(doc, "Stop", std::nullopt, commands.stop, Presence::TypeAndCommand);
  return changed;
}

std::expected<void, std::string> write_document(const util::ConfinedPath& path, const util::Json& doc) {
  std::string text;
  try {
    text = install::settings_text(doc);
  } catch (const std::exception& e) {
    return std::unexpected("serialize " + util::path_text(path.shown) + ": " + e.what());
  }
  return util::write_file_atomic(path, text);
}

}  // namespace

HookCommands hook_commands() {
  return {install::run_time_hook_command("hooks/commit-hook.sh"), install::run_time_hook_command("hooks/edit-hook.sh"),
          install::run_time_hook_command("hooks/session-start.sh"),
          install::run_time_hook_command("hooks/stop-hook.sh")};
}

bool wants_project_settings(const std::string& target, bool asked) {
  if (asked || util::entry_exists(fs::path(target) / ".claude")) return true;
  return std::ranges::any_of(install::detect_agents(), [](const install::AgentInfo* a) { return a->id == "claude"; });
}

std::expected<std::string, std::string> merge_project_settings(const std::string& target, const HookCommands& commands,
                                                               const std::string& toolRoot,
                                                               std::vector<std::string>& warnings) {
  // The file lives in the repository, which may come from a stranger: its links are
  // followed only as far as they stay inside.
  KESTRANE_TRY_AS(dir, util::confine(target, fs::path(target) / ".claude"));
  KESTRANE_TRY(util::create_directories(*dir));
  KESTRANE_TRY_AS(confined, util::confine(target, fs::path(target) / ".claude" / "settings.json"));
  const fs::path& path = confined->shown;

  // A link that cannot be resolved (dangling, or a loop) is read, and the read fails,
  // rather than being replaced by a fresh file.
  std::error_code ec;
  auto entry = fs::symlink_status(path, ec);
  if (ec || entry.type() == fs::file_type::not_found || fs::is_directory(fs::status(path, ec))) {
    util::Json doc = util::Json::object();
    merge_all(doc, commands);
    KESTRANE_TRY(write_document(*confined, doc));
    return std::string("created");
  }
  auto text = util::read_file(confined->physical);
  if (!text) return std::unexpected("read " + util::path_text(path) + ": " + text.error());
  // parse_json refuses a document too deep to write back without risking the stack.
  auto parsed = util::parse_json(*text);
  if (!parsed && util::nests_too_deep(*text)) {
    warnings.push_back("kestrane: " + util::path_text(path) + " nests deeper than " +
                       std::to_string(util::kMaxJsonNesting) + " levels — left untouched; add hooks manually");
    return std::string("invalid-json");
  }
  if (!parsed) {
    warnings.push_back("kestrane: " + util::path_text(path) +
                       " is not valid JSON — left untouched; add hooks manually");
    return std::string("invalid-json");
  }
  util::Json doc = parsed->is_object() ? std::move(*parsed) : util::Json::object();
  // Commands an earlier init wrote with this machine's paths go; ours come back at once
  // (an unchanged document is not rewritten).
  const util::Json before = doc;
  install::strip_tool_hooks_from(doc, toolRoot);
  merge_all(doc, commands);
  if (doc == before) return std::string("already-present");
  KESTRANE_TRY_AS(backup_path, util::confine(target, fs::path(path.native() + ".bak")));
  const fs::path& backup = backup_path->shown;
  if (auto copied = util::write_file_atomic(*backup_path, *text); !copied) {
    const std::string prefix = "write " + util::path_text(backup) + ": ";
    const std::string& message = copied.error();
    return std::unexpected("copy " + util::path_text(path) + " -> " + util::path_text(backup) + ": " +
                           (message.starts_with(prefix) ? message.substr(prefix.size()) : message));
  }
  KESTRANE_TRY(write_document(*confined, doc));
  return std::string("merged");
}

}  // namespace kestrane::init
