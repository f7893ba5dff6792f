/*
 * Installs, removes and reports kestrane's agent hooks in each known agent's settings file below
 * the home directory. kAgents pairs each agent with the programs probed through `which` and its
 * settings path, and kHooks lists the events and scripts to register. Installing merges each
 * hook's command from agent_hook_command and writes the file only when something changed. Removing
 * recognises the tool's hooks by their run-time form or by naming the tool root, also after shell
 * quotes are taken away, and drops entries and events left empty. Status counts exact command
 * matches.
 */
#include "core/install/agent_hooks.hpp"

#include <array>
#include <filesystem>

#include "core/install/run_time_command.hpp"
#include "core/install/settings_file.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"
#include "core/util/try.hpp"

namespace kestrane::install {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::json;

// Results follow this order; the claude entry covers three programs that share one settings file.
const std::array<AgentInfo, 4> kAgents{{
    {"claude", "claude / cld / cursor-agent", {"claude", "cld", "cursor-agent"}, ".claude/settings.json"},
    {"codex", "codex", {"codex"}, ".codex/hooks.json"},
    {"grok", "grok", {"grok"}, ".grok/hooks/kestrane.json"},
    {"gemini", "gemini", {"gemini"}, ".gemini/settings.json"},
}};

// matcher is nullopt for events that take no tool matcher.
struct HookSpec {
  std::string_view event;
  std::optional<std::string_view> matcher;
  std::string_view script;
};

// Merge order: session start, then the commit guard, then the edit check, then the check
// of the session's commits when the agent's turn ends.
constexpr std::array<HookSpec, 4> kHooks{{
    {"SessionStart", std::nullopt, "hooks/session-start.sh"},
    {"PreToolUse", "Bash", "hooks/commit-hook.sh"},
    {"PostToolUse", "Edit|Write", "hooks/edit-hook.sh"},
    {"Stop", std::nullopt, "hooks/stop-hook.sh"},
}};

// A path made only of these characters is written unquoted; bytes from 0x80 up pass so UTF-8 names
// stay bare, and an empty path is not plain.
bool shell_plain(std::string_view text) {
  for (char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 std::string_view("/._-+,:@%=").find(c) != std::string_view::npos ||
                 static_cast<unsigned char>(c) >= 0x80;
    if (!plain) return false;
  }
  return !text.empty();
}

fs::path settings_path(const std::string& home, const AgentInfo& agent) { return fs::path(home) / agent.settingsFile; }

// Runs one `which` process per program and stops at the first that succeeds, so claude may cost
// three processes.
bool detected(const AgentInfo& agent) {
  for (auto exe : agent.executables) {
    util::ToolOutput probe = util::run_process({"which", std::string(exe)});
    if (probe.ok()) return true;
  }
  return false;
}

// With no filter, install takes only the detected agents and removal takes all four. With a
// filter, detection is ignored, table order wins over filter order, repeated ids collapse because
// of the break, and unknown ids select nothing.
std::vector<const AgentInfo*> select(const AgentFilter& filter, bool detected_only) {
  std::vector<const AgentInfo*> out;
  if (!filter) {
    if (detected_only) return detect_agents();
    for (const auto& agent : kAgents) out.push_back(&agent);
    return out;
  }
  for (const auto& agent : kAgents)
    for (const auto& id : *filter)
      if (id == agent.id) {
        out.push_back(&agent);
        break;
      }
  return out;
}

AgentResult result(const AgentInfo& agent, std::string state, const fs::path& path) {
  return {std::string(agent.id), std::string(agent.label), std::move(state), util::path_text(path)};
}

// With a null errors pointer a failure is dropped, and the agent gets no result row either.
void note(std::vector<std::string>* errors, const AgentInfo& agent, const std::string& message) {
  if (errors) errors->push_back(std::string(agent.label) + " — " + message);
}

// The command names the tool root as a whole path: "/opt/k" is in "/opt/k/hooks/x.sh"
// but not in "/opt/kx/hooks/x.sh", so a sibling installation's hooks survive.
bool names_tool_root(const std::string& command, const std::string& toolRoot) {
  // An empty root would be found in every command.
  if (toolRoot.empty()) return false;
  // Every occurrence is tried, so a sibling match earlier in the command does not hide a real one
  // later.
  for (auto pos = command.find(toolRoot); pos != std::string::npos; pos = command.find(toolRoot, pos + 1)) {
    std::size_t end = pos + toolRoot.size();
    // With root "/opt/k", "/opt/k/hooks/x.sh" is followed by '/', which is not a name character,
    // so it matches; "/opt/kx/…" is followed by 'x', and the search goes on.
    if (end == command.size() || toolRoot.back() == '/') return true;
    char next = command[end];
    bool name_char = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') ||
                     next == '.' || next == '_' || next == '-' || static_cast<unsigned char>(next) >= 0x80;
    if (!name_char) return true;
  }
  return false;
}

// The command as the shell reads its words, quotes taken away: an install may have
// single-quoted the script path ('/opt/it'\''s/hooks/x.sh'), a person may have written
// it in double quotes or with backslashes.
std::string shell_unquoted(std::string_view command) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else out += c;
    } else if (c == '\\' && i + 1 < command.size() &&
               (quote == 0 || std::string_view("$`\"\\\n").find(command[i + 1]) != std::string_view::npos)) {
      out += command[++i];
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

// Both the raw and the unquoted text are tried, so an installed quoted path and a hand-written
// variant are both recognised.
bool is_tool_hook(const std::string& command, const std::string& toolRoot) {
  return is_run_time_hook_command(command) || names_tool_root(command, toolRoot) ||
         names_tool_root(shell_unquoted(command), toolRoot);
}

// Drops the tool's hooks from every event; true when anything was dropped.
bool strip_tool_hooks(Json& hooks, const std::string& toolRoot) {
  // Events that are not arrays, and entries that are not objects or lack a "hooks" array, are kept
  // as they are.
  bool changed = false;
  for (auto event = hooks.begin(); event != hooks.end();) {
    if (!event->is_array()) {
      ++event;
      continue;
    }
    Json kept = Json::array();
    for (auto& entry : *event) {
      auto list = entry.is_object() ? entry.find("hooks") : entry.end();
      if (!entry.is_object() || list == entry.end() || !list->is_array()) {
        kept.push_back(std::move(entry));
        continue;
      }
      Json remaining = Json::array();
      for (auto& hook : *list) {
        auto cmd = hook.is_object() ? hook.find("command") : hook.end();
        if (hook.is_object() && cmd != hook.end() && cmd->is_string() &&
            is_tool_hook(cmd->get_ref<const std::string&>(), toolRoot)) {
          changed = true;
          continue;
        }
        remaining.push_back(std::move(hook));
      }
      // An entry is dropped only when it lost hooks here and none remain; an entry that was
      // already empty is kept.
      if (remaining.size() != list->size() && remaining.empty()) continue;  // the entry held only ours
      *list = std::move(remaining);
      kept.push_back(std::move(entry));
    }
    // An event whose array ends up empty, including one that was empty to begin with, is erased
    // and counts as a change.
    if (kept.empty()) {
      event = hooks.erase(event);
      changed = true;
      continue;
    }
    *event = std::move(kept);
    ++event;
  }
  return changed;
}

// Matches the command text exactly and ignores the matcher.
bool pair_present(const Json& doc, std::string_view event, const std::string& command) {
  auto hooks = doc.find("hooks");
  if (hooks == doc.end() || !hooks->is_object()) return false;
  auto entries = hooks->find(std::string(event));
  if (entries == hooks->end() || !entries->is_array()) return false;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) continue;
    auto list = entry.find("hooks");
    if (list == entry.end() || !list->is_array()) continue;
    for (const auto& hook : *list) {
      if (!hook.is_object()) continue;
      auto cmd = hook.find("command");
      if (cmd != hook.end() && cmd->is_string() && cmd->get_ref<const std::string&>() == command) return true;
    }
  }
  return false;
}

}  // namespace

// For root "/opt/it's", the path /opt/it's/hooks/x.sh is not plain and becomes
// '/opt/it'\''s/hooks/x.sh', each quote closed, escaped and reopened.
std::string agent_hook_command(const std::string& toolRoot, std::string_view script) {
  // A project's own copy (node_modules/kestrane) serves that project alone and goes with
  // its node_modules: the agent finds the copy of whatever project it works in instead.
  for (const auto& part : fs::path(toolRoot))
    if (part == "node_modules") return run_time_hook_command(script);
  std::string path = util::path_text(fs::path(toolRoot) / script);
  if (shell_plain(path)) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::span<const AgentInfo> agent_table() { return kAgents; }

bool is_agent_id(std::string_view id) {
  for (const auto& agent : kAgents)
    if (agent.id == id) return true;
  return false;
}

std::vector<const AgentInfo*> detect_agents() {
  std::vector<const AgentInfo*> out;
  for (const auto& agent : kAgents)
    if (detected(agent)) out.push_back(&agent);
  return out;
}

// A settings file that cannot be read gets a note and no row. Invalid JSON gets a row and is never
// touched. Loaded content that is not an object is replaced by an empty object. Presence::Command
// counts an existing entry with the same command as present. When the file existed, its original
// text goes to write_settings.
std::vector<AgentResult> install_agent_hooks(const std::string& home, const std::string& toolRoot,
                                             const AgentFilter& filter, std::vector<std::string>* errors) {
  std::vector<AgentResult> results;
  for (const AgentInfo* agent : select(filter, true)) {
    const fs::path path = settings_path(home, *agent);
    auto file = read_settings(path);
    if (!file) {
      note(errors, *agent, file.error());
      continue;
    }
    if (file->kind == SettingsFile::Kind::Invalid) {
      results.push_back(result(*agent, "invalid-json", path));
      continue;
    }
    const bool existed = file->kind == SettingsFile::Kind::Loaded;
    Json doc = existed && file->doc.is_object() ? std::move(file->doc) : Json::object();
    bool changed = false;
    for (const auto& hook : kHooks)
      changed |=
          merge_hook_entry(doc, hook.event, hook.matcher, agent_hook_command(toolRoot, hook.script), Presence::Command);
    if (!changed) {
      results.push_back(result(*agent, "already-present", path));
      continue;
    }
    if (auto written = write_settings(path, doc, existed ? std::optional(file->text) : std::nullopt); !written) {
      note(errors, *agent, written.error());
      continue;
    }
    results.push_back(result(*agent, existed ? "merged" : "created", path));
  }
  return results;
}

// A missing file, invalid JSON and a document without a "hooks" object each get a row and are left
// untouched.
std::vector<AgentResult> remove_agent_hooks(const std::string& home, const std::string& toolRoot,
                                            const AgentFilter& filter, std::vector<std::string>* errors) {
  std::vector<AgentResult> results;
  for (const AgentInfo* agent : select(filter, false)) {
    const fs::path path = settings_path(home, *agent);
    auto file = read_settings(path);
    if (!file) {
      note(errors, *agent, file.error());
      continue;
    }
    if (file->kind == SettingsFile::Kind::Missing) {
      results.push_back(result(*agent, "not-found", path));
      continue;
    }
    if (file->kind == SettingsFile::Kind::Invalid) {
      results.push_back(result(*agent, "invalid-json", path));
      continue;
    }
    Json& doc = file->doc;
    auto hooks = doc.is_object() ? doc.find("hooks") : doc.end();
    if (!doc.is_object() || hooks == doc.end() || !hooks->is_object()) {
      results.push_back(result(*agent, "not-present", path));
      continue;
    }
    bool changed = strip_tool_hooks(*hooks, toolRoot);
    // An empty "hooks" object is removed even when nothing was stripped, and that counts as a
    // change.
    if (hooks->empty()) {
      doc.erase("hooks");
      changed = true;
    }
    if (!changed) {
      results.push_back(result(*agent, "not-present", path));
      continue;
    }
    if (auto written = write_settings(path, doc, file->text); !written) {
      note(errors, *agent, written.error());
      continue;
    }
    results.push_back(result(*agent, "removed", path));
  }
  return results;
}

// Returns whether hooks were stripped; erasing an emptied "hooks" key alone does not make it
// return true.
bool strip_tool_hooks_from(Json& doc, const std::string& toolRoot) {
  auto hooks = doc.is_object() ? doc.find("hooks") : doc.end();
  if (!doc.is_object() || hooks == doc.end() || !hooks->is_object()) return false;
  const bool stripped = strip_tool_hooks(*hooks, toolRoot);
  if (hooks->empty()) doc.erase("hooks");
  return stripped;
}

// When `within` is given, the settings file and its backup are confined to it; without it, both
// paths are used as they are.
std::expected<std::string, std::string> take_out_tool_hooks(const fs::path& path, const std::string& toolRoot,
                                                            const std::optional<fs::path>& within) {
  // A backup planted as a link must neither be read through nor receive a write.
  const auto place = [&](const fs::path& file) -> std::expected<util::ConfinedPath, std::string> {
    if (!within) return util::ConfinedPath{file, file};
    return util::confine(*within, file);
  };
  KESTRANE_TRY_AS(settings, place(path));
  KESTRANE_TRY_AS(file, read_settings(settings->physical));
  if (file->kind == SettingsFile::Kind::Missing) return std::string("not-found");
  if (file->kind == SettingsFile::Kind::Invalid) return std::string("invalid-json");
  Json doc = std::move(file->doc);
  if (!strip_tool_hooks_from(doc, toolRoot)) return std::string("not-present");

  fs::path backup_name = path;
  backup_name += ".bak";
  KESTRANE_TRY_AS(backup_place, place(backup_name));
  const fs::path& backup = backup_place->physical;
  // If the backup, with the tool's hooks stripped, equals the stripped current document, the
  // backup's bytes are written back verbatim and the backup is removed. A file that only gained
  // our hooks thus returns to its exact earlier text.
  if (auto saved = util::read_file(backup)) {
    if (auto before = util::parse_json(*saved)) {
      strip_tool_hooks_from(*before, toolRoot);
      if (*before == doc) {
        KESTRANE_TRY(within ? util::write_file_atomic(*settings, *saved, 0644)
                            : util::write_file_atomic(path, *saved, 0644));
        std::error_code ec;
        fs::remove(backup, ec);
        return std::string("restored");
      }
    }
  } else if (doc.is_object() && doc.empty()) {
    std::error_code ec;
    if (!fs::remove(settings->physical, ec) || ec)
      return std::unexpected("remove " + util::path_text(path) + ": " + ec.message());
    return std::string("deleted");
  }
  // Reached also when a backup exists but differs or does not parse: the stripped document is
  // written and the backup stays.
  KESTRANE_TRY(write_settings(path, doc, file->text, within));
  return std::string("removed");
}

// Runs detection for every agent, so this costs `which` processes, and a settings file that cannot
// be read leaves its row at "not-installed".
std::vector<AgentStatus> agent_hooks_status(const std::string& home, const std::string& toolRoot) {
  std::vector<AgentStatus> rows;
  for (const auto& agent : kAgents) {
    AgentStatus row{std::string(agent.id), std::string(agent.label), "not-installed", detected(agent),
                    util::path_text(settings_path(home, agent))};
    auto file = read_settings(settings_path(home, agent));
    if (file && file->kind == SettingsFile::Kind::Invalid) {
      row.state = "invalid-json";
    } else if (file && file->kind == SettingsFile::Kind::Loaded) {
      int present = 0;
      for (const auto& hook : kHooks)
        if (file->doc.is_object() && pair_present(file->doc, hook.event, agent_hook_command(toolRoot, hook.script)))
          ++present;
      // "installed" needs all four exact commands, "partial" at least one; for example, three
      // matches give "partial".
      row.state = present == static_cast<int>(kHooks.size()) ? "installed" : present > 0 ? "partial" : "not-installed";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kestrane::install
