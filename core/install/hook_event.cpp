/*
 * Reads the hook event with a SAX reader that keeps one Place per open container, plus the key
 * each container is the value of. open classifies a new container from its parent's Place and the
 * current key. string and boolean store a value only at the Places that matter, and close restores
 * the parent's key. read_hook_event parses strictly, and parse_error returning false stops the
 * parse, leaving any fields already set.
 */
#include "core/install/hook_event.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrane::install {
namespace {

using Json = nlohmann::json;

// Where a value stands, as far as the event's few members go.
enum class Place : std::uint8_t {
  Other,      // nothing wanted below
  Root,       // the event object
  ToolInput,  // "tool_input"
  Model,      // "model" as an object
  Argv,       // "tool_input"."command" as an array
};

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Reader final : public nlohmann::json_sax<Json> {
 public:
  explicit Reader(HookEvent& event) : event_(event) {}

  bool null() override { return value(); }
  bool boolean(bool v) override {
    // Only a boolean directly in the event object counts, and a later duplicate overwrites an
    // earlier one.
    if (top() == Place::Root && key_ == "stop_hook_active") event_.stopHookActive = v;
    return value();
  }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }

  bool string(string_t& v) override {
    switch (top()) {
      case Place::Root:
        if (key_ == "cwd") set(event_.cwd, v);
        else if (key_ == "session_id") set(event_.sessionId, v);
        else if (key_ == "model") set(event_.model, v);
        break;
      case Place::ToolInput:
        if (key_ == "command") set(event_.command, v);
        else if (key_ == "file_path") event_.filePath = v;
        else if (key_ == "path" && !event_.filePath) event_.filePath = v;
        break;
      case Place::Model:
        if (key_ == "id") set(event_.model, v);
        break;
      // Every element is quoted, so ["git","it's"] becomes 'git' 'it'\''s'.
      case Place::Argv: argv_ += (argv_.empty() ? "" : " ") + shell_quoted(v); break;
      case Place::Other: break;
    }
    return value();
  }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override {
    // A string command read earlier keeps priority, because the array only fills an absent
    // command.
    if (top() == Place::Argv && !event_.command) event_.command = argv_;
    return close();
  }

  bool key(string_t& k) override {
    // Inside an Other container nothing is read, so its keys are not tracked.
    if (top() != Place::Other) key_ = k;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  Place top() const { return stack_.empty() ? Place::Other : stack_.back(); }

  // The first string of a member wins, like a reader that stops at what it looks for.
  static void set(std::optional<std::string>& field, const std::string& v) {
    if (!field) field = v;
  }

  bool value() { return true; }

  bool open(bool object) {
    Place place = Place::Other;
    const Place parent = top();
    // A top-level array is Other, so an event that is not an object yields no fields.
    if (stack_.empty()) place = object ? Place::Root : Place::Other;
    else if (parent == Place::Root && object && key_ == "tool_input") place = Place::ToolInput;
    else if (parent == Place::Root && object && key_ == "model") place = Place::Model;
    else if (parent == Place::ToolInput && !object && key_ == "command") place = Place::Argv;
    stack_.push_back(place);
    // Saved so that close can restore the key of the member this container belongs to.
    keys_.push_back(key_);
    key_.clear();
    return true;
  }

  bool close() {
    if (!stack_.empty()) stack_.pop_back();
    if (!keys_.empty()) {
      key_ = std::move(keys_.back());
      keys_.pop_back();
    }
    return true;
  }

  HookEvent& event_;
  std::vector<Place> stack_;
  std::vector<std::string> keys_;  // the member each open container is the value of
  std::string key_;
  std::string argv_;
};

}  // namespace

HookEvent read_hook_event(std::string_view json) {
  HookEvent event;
  Reader reader(event);
  // Strict mode rejects trailing text after the object, and comments are not allowed.
  Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::detail::input_format_t::json, true, false);
  return event;
}

}  // namespace kestrane::install
