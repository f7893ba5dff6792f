#pragma once
// What `init` learns about a project before it writes anything: source roots, file
// extensions, directories to skip, runnable checkers and agent-instruction files.
// Detection only reads; an unreadable file or directory contributes nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::init {

// nullopt: the checker is enabled without settings; otherwise its integer settings,
// ordered by key.
using CheckerSettings = std::optional<std::map<std::string, std::int64_t>>;

// Agent-instruction files per kind, each list sorted ascending, paths relative to the
// target directory with "/" separators.
struct ConventionSources {
  std::vector<std::string> claude_md;
  std::vector<std::string> skills;
  std::vector<std::string> agents;
  std::vector<std::string> commands;
  std::vector<std::string> editor_rules;
  std::vector<std::string> knowledge_docs;
};

struct DetectedStack {
  std::vector<std::string> roots;  // sorted, never empty
  bool rootsDefaulted = false;     // nothing found; roots is ["src"]
  std::vector<std::string> exts;   // in candidate order, never empty
  std::vector<std::string> skipDirs;
  std::map<std::string, CheckerSettings> checkers;
  std::map<std::string, std::string> checkersOff;  // a known checker left out -> why (or kNotInstalled)
  ConventionSources conventionSources;
};

// The reason given for a checker whose program is not in node_modules/.bin.
inline constexpr std::string_view kNotInstalled = "not installed";

// Never descended into while searching for roots, workspace packages or instruction
// files. Includes the program's own ".kestrane", whose scaffolded fixtures/src must not
// turn into a source root on the next run.
bool is_skipped_name(std::string_view name);

DetectedStack detect_stack(const std::string& target);

}  // namespace kestrane::init
