#pragma once
// Where an agent hook acts: the repository of a directory when it has the gate's
// configuration, the files of that repository only a person changes, and what git would
// run at commit time.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::install {

// The top level (physical path) of the repository holding `dir`, when that directory
// exists and the top level has .kestrane/config.toml; nullopt otherwise.
std::optional<std::string> configured_top(const std::string& dir);

// When `file` (an absolute path to an existing file) is one of the files a person keeps
// (.kestrane/config.toml, suppressions.json, baseline.json) of a configured repository,
// by any path or link: the one line telling the agent to undo its edit. The repositories
// looked at are those of the file's directory, of the directory its links lead to, and
// of `eventDir`.
std::optional<std::string> guarded_edit_refusal(const std::string& file, const std::string& eventDir);

// The gate's own files among the changes staged in `top`: its configuration,
// suppressions and baseline, the files below the project's rule directories `ruleDirs`
// (repository-relative), the pre-commit hook git runs when it lies in the work tree, and
// the agents' project settings. Repository-relative paths; empty when git cannot list
// them (the staged run that follows says why).
std::vector<std::string> staged_gate_files(const std::string& top, const std::vector<std::string>& ruleDirs = {});

// The one-line refusal of a commit that stages `files`.
std::string gate_files_refusal(const std::vector<std::string>& files);

// The git aliases git would use in `dir` (lower-case names), read with `git config`;
// none when no configuration could define one.
std::map<std::string, std::string> read_git_aliases(const std::string& dir);

// The pre-commit file git runs for `top` when it is missing, not executable or without
// the gate's block; nullopt when the gate's hook is in place (or git cannot say).
std::optional<std::string> inactive_pre_commit_hook(const std::string& top);

// The commit HEAD names in `top`; nullopt when there is none yet.
std::optional<std::string> head_commit(const std::string& top);
// Whether `text` is a full object id as git prints it.
bool is_commit_id(std::string_view text);

}  // namespace kestrane::install
