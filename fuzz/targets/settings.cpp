// The agent settings files: install and remove on a user's file, and the hook-entry
// merge on the parsed document. (The status listing is left out: it runs `which`.)
#include <nlohmann/json.hpp>

#include "core/install/agent_hooks.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {
namespace {

constexpr const char* kToolRoot = "/opt/kestrane tool";

// Merging the same hook twice must change the document once at most.
void merge_twice(nlohmann::json doc) {
  using install::Presence;
  struct Case {
    std::string_view event;
    std::optional<std::string_view> matcher;
    Presence presence;
  };
  for (const Case& c :
       {Case{"SessionStart", std::nullopt, Presence::Command}, Case{"PreToolUse", "Bash", Presence::TypeAndCommand},
        Case{"PostToolUse", "Edit|Write", Presence::Command}}) {
    const std::string command = install::agent_hook_command(kToolRoot, "hooks/edit-hook.sh");
    install::merge_hook_entry(doc, c.event, c.matcher, command, c.presence);
    require(!install::merge_hook_entry(doc, c.event, c.matcher, command, c.presence),
            "a hook merged twice changed the document twice");
  }
  (void)install::settings_text(doc);
}

}  // namespace

int settings(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  if (auto doc = util::parse_json(text)) merge_twice(*doc);

  static const auto home = (scratch_dir() / "settings-home").string();
  static const auto file = std::filesystem::path(home) / ".claude" / "settings.json";
  const install::AgentFilter claude = std::vector<std::string>{"claude"};
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  put_file(file, text);
  // Installing into a file of another shape may leave it alone ("already-present"), so
  // only crashes count here.
  (void)install::install_agent_hooks(home, kToolRoot, claude);
  (void)install::remove_agent_hooks(home, kToolRoot, claude);
  return 0;
}

}  // namespace kestrane::fuzz
