#pragma once
// `doctor`: whether the gate is really on for a repository, one fact per line: the git
// hook git actually runs, the launcher and node, the configuration, the gate's own files,
// the tools, the agent hooks, the skill, and what the configuration switches on.
#include <string>
#include <vector>

namespace kestrane::doctor {

enum class Level { Ok, Warn, Fail };

struct Fact {
  Level level = Level::Ok;
  std::string text;
};

struct Report {
  std::vector<Fact> facts;
  bool failed() const;
};

// `dir`: where the command runs; `config_path`: --config, or empty for
// <top level>/.kestrane/config.toml.
Report run_doctor(const std::string& dir, const std::string& config_path, const std::string& home,
                  const std::string& toolRoot);

// The hook fact alone: whether the pre-commit file git runs for `dir` holds the gate's
// block as install-hooks writes it, starts an existing launcher, and refuses a commit of
// a known violation (hook_canary). The agents' session-start check calls this too.
Fact hook_fact(const std::string& dir, const std::string& toolRoot);

}  // namespace kestrane::doctor
