#pragma once
// The gate's hooks in the per-user settings files of the coding agents (Claude Code and
// the tools that read its settings, Codex, Grok, Gemini): install, remove, status.
#include "core/install/hook_entry.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kestrane::install {

struct AgentInfo {
  std::string_view id;
  std::string_view label;
  std::vector<std::string_view> executables;  // looked up with `which`, in order
  std::string_view settingsFile;              // relative to the home directory
};

// Table order is the order of every listing and operation.
std::span<const AgentInfo> agent_table();
bool is_agent_id(std::string_view id);

// The agents with at least one executable on the search path.
std::vector<const AgentInfo*> detect_agents();

struct AgentResult {
  std::string id;
  std::string label;
  std::string state;  // install: created, merged, already-present, invalid-json;
                      // remove: removed, not-present, not-found, invalid-json
  std::string settingsPath;
};

struct AgentStatus {
  std::string id;
  std::string label;
  std::string state;  // installed, partial, not-installed, invalid-json
  bool detected = false;
  std::string settingsPath;
};

// nullopt: install acts on the detected agents, remove on all four. A list: the
// table's agents named in it, detected or not; an empty list acts on none.
using AgentFilter = std::optional<std::vector<std::string>>;

// A file-system failure on one agent drops that agent from the results; when `errors`
// is given it receives one sentence per dropped agent ("<label> — <reason>").
std::vector<AgentResult> install_agent_hooks(const std::string& home, const std::string& toolRoot,
                                             const AgentFilter& filter, std::vector<std::string>* errors = nullptr);
// Drops every hook whose command names a path below the tool root, as written or as the
// shell reads it once quotes are taken away (so a quoted install is found again).
std::vector<AgentResult> remove_agent_hooks(const std::string& home, const std::string& toolRoot,
                                            const AgentFilter& filter, std::vector<std::string>* errors = nullptr);
// Takes the tool's hooks out of a settings document (the "hooks" member goes when
// nothing else is left in it); true when anything was taken out.
bool strip_tool_hooks_from(nlohmann::json& doc, const std::string& toolRoot);

// The settings file at `path` without the tool's hooks, left as it was before they were
// added where that can be told: when "<path>.bak" holds the same document, its bytes come
// back (and the backup goes); a document left empty, with no backup, is deleted. Returns
// "restored", "deleted", "removed" (rewritten, the old text in .bak), "not-present",
// "not-found" or "invalid-json". With `within` (the top level of the repository holding a
// project's settings), the file and its backup are read, written and removed only where
// util::confine lets them.
std::expected<std::string, std::string> take_out_tool_hooks(
    const std::filesystem::path& path, const std::string& toolRoot,
    const std::optional<std::filesystem::path>& within = std::nullopt);

// One row per agent of the table.
std::vector<AgentStatus> agent_hooks_status(const std::string& home, const std::string& toolRoot);

// The command an agent runs for a hook script ("hooks/edit-hook.sh", ...): its path
// below the tool root, single-quoted when it holds a character the shell would read; for a
// tool root inside a node_modules directory (a project's own copy), the command that
// finds the script at run time (run_time_hook_command), as the project's settings hold.
std::string agent_hook_command(const std::string& toolRoot, std::string_view script);

}  // namespace kestrane::install
