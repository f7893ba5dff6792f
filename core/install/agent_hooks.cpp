#include "core/install/agent_hooks.hpp"

namespace kestrane::install {

std::vector<AgentResult> install_agent_hooks(const std::string&, const std::string&, const AgentFilter&) {
  return {};
}

bool merge_hook_entry(nlohmann::json&, std::string_view, std::optional<std::string_view>, std::string_view,
                      Presence) {
  return false;
}

std::string settings_text(const nlohmann::json& doc) { return doc.dump(2) + "\n"; }

}  // namespace kestrane::install
