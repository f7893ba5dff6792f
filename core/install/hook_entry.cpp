/*
 * Merges one command hook into an agent settings document without adding a duplicate.
 * merge_hook_entry first refuses a document whose "hooks" or event member has the wrong type. It
 * then finds or creates the entry for the matcher, or scans every entry when there is none. holds
 * and passes decide whether the command is already there, by command alone or also by "type", as
 * Presence says, and hook_object builds what gets appended. settings_text renders the result for
 * writing.
 */
#include "core/install/hook_entry.hpp"

#include "core/util/json.hpp"

namespace kestrane::install {
namespace {

using Json = nlohmann::json;

bool passes(const Json& hook, std::string_view command, Presence presence) {
  if (!hook.is_object()) return false;
  auto cmd = hook.find("command");
  // The command must match exactly, and a hook whose "command" is not a string never counts as
  // present.
  if (cmd == hook.end() || !cmd->is_string() || cmd->get_ref<const std::string&>() != command) return false;
  if (presence == Presence::Command) return true;
  auto type = hook.find("type");
  return type != hook.end() && type->is_string() && type->get_ref<const std::string&>() == "command";
}

bool holds(const Json& hooks, std::string_view command, Presence presence) {
  if (!hooks.is_array()) return false;
  for (const auto& hook : hooks)
    if (passes(hook, command, presence)) return true;
  return false;
}

Json hook_object(std::string_view command) { return Json{{"type", "command"}, {"command", std::string(command)}}; }

}  // namespace

bool merge_hook_entry(Json& doc, std::string_view event, std::optional<std::string_view> matcher,
                      std::string_view command, Presence presence) {
  if (!doc.is_object()) return false;
  auto hooks_it = doc.find("hooks");
  if (hooks_it != doc.end() && !hooks_it->is_object()) return false;
  const std::string event_key(event);
  if (hooks_it != doc.end()) {
    auto event_it = hooks_it->find(event_key);
    if (event_it != hooks_it->end() && !event_it->is_array()) return false;
  }
  // operator[] creates "hooks" and the event key as null when absent; the checks above ensure it
  // never meets an existing member of another type.
  Json& entries = doc["hooks"][event_key];
  if (entries.is_null()) entries = Json::array();

  if (!matcher) {
    for (const auto& entry : entries)
      if (entry.is_object() && entry.contains("hooks") && holds(entry["hooks"], command, presence)) return false;
    entries.push_back(Json{{"hooks", Json::array({hook_object(command)})}});
    return true;
  }

  Json* entry = nullptr;
  for (auto& candidate : entries) {
    // Entries that are not objects, or whose "matcher" is not a string, are skipped; the first
    // equal matcher wins.
    auto m = candidate.is_object() ? candidate.find("matcher") : candidate.end();
    if (candidate.is_object() && m != candidate.end() && m->is_string() &&
        m->get_ref<const std::string&>() == *matcher) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    entries.push_back(Json{{"matcher", std::string(*matcher)}, {"hooks", Json::array()}});
    entry = &entries.back();
  }
  Json& list = (*entry)["hooks"];
  // A malformed "hooks" member is replaced; that alone does not count as a change
  // unless the hook is then appended (it always is, an empty list holds nothing).
  if (!list.is_array()) list = Json::array();
  if (holds(list, command, presence)) return false;
  list.push_back(hook_object(command));
  return true;
}

std::string settings_text(const Json& doc) { return util::dump_pretty(doc) + "\n"; }

}  // namespace kestrane::install
