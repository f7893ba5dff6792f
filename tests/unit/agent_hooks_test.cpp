// The hook-entry merge, the settings layout, and install/remove/status on settings
// files in a temporary home (agents chosen by filter, so nothing depends on the PATH).
#include "core/install/agent_hooks.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::install {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Tool root handed to install, remove and status. Each expected hook command is this root plus
// hooks/<script>. The path has no character the shell would read specially, so the commands stay
// unquoted.
const std::string kRoot = "/opt/kestrane-tool";
const std::string kEdit = kRoot + "/hooks/edit-hook.sh";
const std::string kCommit = kRoot + "/hooks/commit-hook.sh";
const std::string kSession = kRoot + "/hooks/session-start.sh";

// Throws on malformed text, as nlohmann::json::parse does by default, so a broken expected literal
// fails the test instead of comparing as something else.
Json parse(std::string_view text) { return Json::parse(text); }

// One row of the merge table: the document before, the event, an optional matcher, the presence
// rule, whether merge_hook_entry should report a change, and the document expected after. Every
// row merges the command "C".
struct MergeCase {
  const char* name;
  const char* before;
  const char* event;
  // An empty matcher writes an entry with no "matcher" key. The hook then counts as present under
  // any entry of the event, including one that has a matcher.
  std::optional<const char*> matcher;
  // With Command, an existing hook whose command matches counts even without "type". With
  // TypeAndCommand, "type": "command" is needed too, so a bare {"command":"C"} gets a second,
  // typed copy beside it.
  Presence presence;
  bool changed;
  const char* after;  // nullptr: same as before
};

TEST(HookEntryMerge, Table) {
  const MergeCase cases[] = {
      {"empty document gets hooks, event and entry", "{}", "PreToolUse", "Bash", Presence::Command, true,
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"C"}]}]}})"},
      {"same matcher: second hook in the same entry",
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"other"}]}]}})", "PreToolUse",
       "Bash", Presence::Command, true,
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"other"},{"type":"command","command":"C"}]}]}})"},
      {"other matcher: a new entry", R"({"hooks":{"PreToolUse":[{"matcher":"Edit","hooks":[]}]}})", "PreToolUse",
       "Bash", Presence::Command, true,
       R"({"hooks":{"PreToolUse":[{"matcher":"Edit","hooks":[]},{"matcher":"Bash","hooks":[{"type":"command","command":"C"}]}]}})"},
      {"already there", R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"C"}]}]}})",
       "PreToolUse", "Bash", Presence::Command, false, nullptr},
      {"no matcher: present under any entry, even one with a matcher",
       R"({"hooks":{"SessionStart":[{"matcher":"startup","hooks":[{"type":"command","command":"C"}]}]}})",
       "SessionStart", std::nullopt, Presence::Command, false, nullptr},
      {"no matcher: appended as its own entry", R"({"hooks":{"SessionStart":[{"hooks":[{"command":"x"}]}]}})",
       "SessionStart", std::nullopt, Presence::Command, true,
       R"({"hooks":{"SessionStart":[{"hooks":[{"command":"x"}]},{"hooks":[{"type":"command","command":"C"}]}]}})"},
      {"agents accept a hook without type",
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"command":"C"}]}]}})", "PreToolUse", "Bash",
       Presence::Command, false, nullptr},
      {"a project file wants the type too",
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"command":"C"}]}]}})", "PreToolUse", "Bash",
       Presence::TypeAndCommand, true,
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"command":"C"},{"type":"command","command":"C"}]}]}})"},
      {"hooks as a string is left alone", R"({"hooks":"none"})", "PreToolUse", "Bash", Presence::Command, false,
       nullptr},
      {"event as an object is left alone", R"({"hooks":{"PreToolUse":{"x":1}}})", "PreToolUse", "Bash",
       Presence::Command, false, nullptr},
      {"entry hooks of another type become a list", R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":"bad"}]}})",
       "PreToolUse", "Bash", Presence::Command, true,
       R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"C"}]}]}})"},
      {"non-object elements are skipped", R"({"hooks":{"PreToolUse":[1,"Bash",null]}})", "PreToolUse", "Bash",
       Presence::Command, true,
       R"({"hooks":{"PreToolUse":[1,"Bash",null,{"matcher":"Bash","hooks":[{"type":"command","command":"C"}]}]}})"},
  };
  for (const auto& c : cases) {
    Json doc = parse(c.before);
    std::optional<std::string_view> matcher;
    // merge_hook_entry takes an optional string_view, so the optional const char* of the row is
    // converted here and stays empty when the row has none.
    if (c.matcher) matcher = *c.matcher;
    // The return value is true only when the document was modified. The no-change rows are also
    // checked for an unmodified document just below.
    EXPECT_EQ(merge_hook_entry(doc, c.event, matcher, "C", c.presence), c.changed) << c.name;
    // A null "after" means the input itself is expected. So a "hooks" string, or an event given as
    // an object, must survive exactly as it was.
    EXPECT_EQ(doc, parse(c.after ? c.after : c.before)) << c.name;
  }
}

// nlohmann::json's default object type keeps keys sorted, so "a" comes before "z" at every depth.
// The output uses two-space indents, writes non-ASCII such as "é" as raw UTF-8, renders empty
// containers as {} and [], and ends with a newline.
TEST(SettingsText, PrettyKeyOrderedWithTrailingNewline) {
  Json doc = parse(R"({"z":[],"a":{"y":{},"b":[1,"é"]}})");
  EXPECT_EQ(settings_text(doc),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [\n"
            "      1,\n"
            "      \"é\"\n"
            "    ],\n"
            "    \"y\": {}\n"
            "  },\n"
            "  \"z\": []\n"
            "}\n");
}

TEST(AgentHookCommand, QuotesOnlyWhatTheShellWouldRead) {
  // The root and the script are joined with '/'. A path with nothing the shell would split or
  // expand is returned as it is.
  EXPECT_EQ(agent_hook_command("/opt/k", "hooks/edit-hook.sh"), "/opt/k/hooks/edit-hook.sh");
  // A space makes the whole command one single-quoted word.
  EXPECT_EQ(agent_hook_command("/home/a b/k", "hooks/edit-hook.sh"), "'/home/a b/k/hooks/edit-hook.sh'");
  // An embedded single quote becomes '\'' (close, escaped quote, reopen). Example: /x/it's gives
  // '/x/it'\''s/hooks/a.sh'.
  EXPECT_EQ(agent_hook_command("/x/it's", "hooks/a.sh"), "'/x/it'\\''s/hooks/a.sh'");
}

// Each test gets a fresh temporary directory used as the home. claude and codex are the settings
// paths expected for two agents under it.
class AgentSettings : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string home = dir.path().string();
  fs::path claude = dir.path() / ".claude/settings.json";
  fs::path codex = dir.path() / ".codex/hooks.json";
  // A filter naming one agent id, so install and remove each yield exactly one row.
  const AgentFilter onlyClaude = std::vector<std::string>{"claude"};

  // Checks for exactly one result and returns a default AgentResult when there is none. That way a
  // failing test goes on to its other checks instead of indexing an empty vector.
  AgentResult install_one(const AgentFilter& filter, std::vector<std::string>* errors = nullptr) {
    auto results = install_agent_hooks(home, kRoot, filter, errors);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? AgentResult{} : results[0];
  }
  // Always removes for the single filtered agent and returns only its state string, or "" when no
  // row came back.
  std::string remove_one() {
    auto results = remove_agent_hooks(home, kRoot, onlyClaude);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? "" : results[0].state;
  }
  // Status takes no filter and reports every agent. This picks the row with the given id, or "" if
  // no row has it.
  std::string status_of(std::string_view id) {
    for (const auto& row : agent_hooks_status(home, kRoot))
      if (row.id == id) return row.state;
    return "";
  }
};

// The whole hooks object a fresh install writes for kRoot: four events, with matchers only on the
// two tool events.
const Json kOurHooks = Json::parse(R"({
  "PostToolUse": [{"hooks": [{"command": "/opt/kestrane-tool/hooks/edit-hook.sh", "type": "command"}], "matcher": "Edit|Write"}],
  "PreToolUse": [{"hooks": [{"command": "/opt/kestrane-tool/hooks/commit-hook.sh", "type": "command"}], "matcher": "Bash"}],
  "SessionStart": [{"hooks": [{"command": "/opt/kestrane-tool/hooks/session-start.sh", "type": "command"}]}],
  "Stop": [{"hooks": [{"command": "/opt/kestrane-tool/hooks/stop-hook.sh", "type": "command"}]}]
})");

// The settings file does not exist yet, so the first install creates it and leaves no .bak, there
// being no old text to keep.
TEST_F(AgentSettings, FreshHomeIsCreatedWithoutBackupThenAlreadyPresent) {
  auto first = install_one(onlyClaude);
  EXPECT_EQ(first.state, "created");
  EXPECT_EQ(first.id, "claude");
  EXPECT_EQ(first.label, "claude / cld / cursor-agent");
  EXPECT_EQ(first.settingsPath, claude.string());
  const std::string text = test::read_file(claude);
  // Byte-for-byte comparison: the new file must be exactly settings_text of a document holding
  // only kOurHooks.
  EXPECT_EQ(text, settings_text(Json{{"hooks", kOurHooks}}));
  EXPECT_FALSE(util::entry_exists(claude.string() + ".bak"));
  EXPECT_EQ(status_of("claude"), "installed");

  // Every hook is already there, so the second install neither rewrites the file nor makes a
  // backup.
  EXPECT_EQ(install_one(onlyClaude).state, "already-present");
  EXPECT_EQ(test::read_file(claude), text);
  EXPECT_FALSE(util::entry_exists(claude.string() + ".bak"));
}

// An existing file with other members and an entry already matching Bash.
TEST_F(AgentSettings, ExistingMembersAreKeptAndTheOldTextBackedUp) {
  const std::string old =
      R"({"model": "opus", "hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "lint"}]}], "Stop": []}})";
  test::write_file(claude, old);
  EXPECT_EQ(install_one(onlyClaude).state, "merged");
  // The backup holds the exact old bytes, not a reformatted copy.
  EXPECT_EQ(test::read_file(claude.string() + ".bak"), old);
  Json doc = parse(test::read_file(claude));
  EXPECT_EQ(doc["model"], "opus");
  // An empty event array of the person's receives the end-of-turn check.
  EXPECT_EQ(doc["hooks"]["Stop"], kOurHooks["Stop"]);
  const Json& bash = doc["hooks"]["PreToolUse"];
  // Our commit hook goes into the person's existing Bash entry, after "lint", instead of a second
  // Bash entry.
  ASSERT_EQ(bash.size(), 1u);
  EXPECT_EQ(bash[0]["hooks"].size(), 2u);
  EXPECT_EQ(bash[0]["hooks"][0]["command"], "lint");
  EXPECT_EQ(bash[0]["hooks"][1]["command"], kCommit);
}

// Each row gives the file text, the expected install state, and whether the file is rewritten with
// a .bak of the old text.
TEST_F(AgentSettings, OddDocuments) {
  struct Case {
    const char* text;
    const char* state;
    bool rewritten;
  } cases[] = {
      {"[1,2]", "merged", true},                           // replaced by an object; old text in .bak
      {"{\"hooks\": \"off\"}", "already-present", false},  // nothing can be merged
      {"{\"hooks\": {\"x\": 1,", "invalid-json", false},
      {"// comment\n{}", "invalid-json", false},
      {"{\"a\": \"\xff\"}", "invalid-json", false},  // not UTF-8
  };
  for (const auto& c : cases) {
    // The backup of the previous row is deleted, so a row expecting no .bak is not fooled by an
    // earlier one.
    fs::remove(claude.string() + ".bak");
    test::write_file(claude, c.text);
    EXPECT_EQ(install_one(onlyClaude).state, c.state) << c.text;
    // Invalid JSON, comments, bytes that are not UTF-8, and a "hooks" member that cannot hold
    // events all leave the file byte-for-byte as it was, with no backup.
    if (!c.rewritten) {
      EXPECT_EQ(test::read_file(claude), c.text);
      EXPECT_FALSE(util::entry_exists(claude.string() + ".bak")) << c.text;
    } else {
      // A top-level array is not kept in any form: the result is just {"hooks": kOurHooks}, and
      // the array survives only in .bak.
      EXPECT_EQ(parse(test::read_file(claude)), (Json{{"hooks", kOurHooks}}));
      EXPECT_EQ(test::read_file(claude.string() + ".bak"), c.text);
    }
  }
  // Status and remove report invalid-json on a truncated file too, and remove does not touch it.
  test::write_file(claude, "{\"hooks\": {\"x\": 1,");
  EXPECT_EQ(status_of("claude"), "invalid-json");
  EXPECT_EQ(remove_one(), "invalid-json");
  EXPECT_EQ(test::read_file(claude), "{\"hooks\": {\"x\": 1,");
}

TEST_F(AgentSettings, DeepNestingIsLeftUntouched) {
  // About 100000 levels of nested arrays inside a valid wrapper. This nesting is reported as
  // invalid-json, and the file stays unchanged.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  test::write_file(claude, deep);
  EXPECT_EQ(install_one(onlyClaude).state, "invalid-json");
  EXPECT_EQ(test::read_file(claude), deep);
}

TEST_F(AgentSettings, DirectoryAtTheSettingsPathDropsTheAgentWithAReason) {
  // A directory sits where the settings file belongs, so writing it must fail.
  fs::create_directories(claude);
  std::vector<std::string> errors;
  // The errors vector gets one message per agent whose file could not be written. That agent is
  // dropped from the results, while the other agents still proceed.
  auto results = install_agent_hooks(home, kRoot, std::vector<std::string>{"claude", "codex"}, &errors);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].id, "codex");
  ASSERT_EQ(errors.size(), 1u);
  // The message starts with the agent's label, then "write" and the path, followed by the failure
  // reason.
  EXPECT_TRUE(errors[0].starts_with("claude / cld / cursor-agent — write " + claude.string() + ": ")) << errors[0];
  // The directory is neither replaced nor removed. Status then sees no installed hooks in it, and
  // remove reports not-found.
  EXPECT_TRUE(fs::is_directory(claude));
  EXPECT_EQ(status_of("claude"), "not-installed");
  EXPECT_EQ(remove_one(), "not-found");
}

// The settings path is a symlink into another directory.
TEST_F(AgentSettings, SymlinkedSettingsStayALinkAndTheTargetIsUpdated) {
  const fs::path real = dir.path() / "dotfiles/claude.json";
  test::write_file(real, "{\"theme\": \"dark\"}\n");
  fs::create_directories(claude.parent_path());
  fs::create_symlink(real, claude);
  EXPECT_EQ(install_one(onlyClaude).state, "merged");
  // The write goes through to the target, and the path itself stays a symlink.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(claude)));
  Json doc = parse(test::read_file(real));
  EXPECT_EQ(doc["theme"], "dark");
  EXPECT_EQ(doc["hooks"], kOurHooks);
  // The backup is made beside the link path, not beside the target, and holds the target's old
  // text.
  EXPECT_EQ(test::read_file(claude.string() + ".bak"), "{\"theme\": \"dark\"}\n");
}

TEST_F(AgentSettings, FilterChoosesAgentsInTableOrderOnce) {
  // Results come in the agents' table order, so "codex" comes before "gemini" whatever the
  // filter's order, and the repeated "gemini" yields one row.
  auto results = install_agent_hooks(home, kRoot, std::vector<std::string>{"gemini", "codex", "gemini"});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].id, "codex");
  EXPECT_EQ(results[0].settingsPath, codex.string());
  EXPECT_EQ(results[1].id, "gemini");
  // An empty filter selects no agent, not every agent, for install and remove alike.
  EXPECT_TRUE(install_agent_hooks(home, kRoot, std::vector<std::string>{}).empty());
  EXPECT_TRUE(remove_agent_hooks(home, kRoot, std::vector<std::string>{}).empty());
}

// Only commands under the tool root are removed, whichever event they sit in. This includes "sh
// /opt/kestrane-tool/scripts/extra.sh", where the path is an argument outside hooks/. The root
// must end at a '/' boundary, so kestrane-tool2 stays.
TEST_F(AgentSettings, RemoveTakesOnlyHooksBelowTheToolRoot) {
  test::write_file(claude, R"({
    "env": {"A": "1"},
    "hooks": {
      "PreToolUse": [{"matcher": "Bash", "hooks": [
        {"type": "command", "command": "/opt/kestrane-tool/hooks/commit-hook.sh"},
        {"type": "command", "command": "lint --fix"}]}],
      "Stop": [{"hooks": [{"type": "command", "command": "sh /opt/kestrane-tool/scripts/extra.sh"}]}],
      "Notification": [{"hooks": [{"type": "command", "command": "/opt/kestrane-tool2/hooks/edit-hook.sh"}]}],
      "Empty": [{"matcher": "x", "hooks": []}],
      "Odd": "kept"
    }})");
  EXPECT_EQ(remove_one(), "removed");
  Json doc = parse(test::read_file(claude));
  // An entry emptied by the removal is dropped, and so is an event left empty ("Stop"). An entry
  // that was already empty ("Empty") and a non-array event ("Odd") are kept as they were.
  EXPECT_EQ(doc, parse(R"({
    "env": {"A": "1"},
    "hooks": {
      "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "lint --fix"}]}],
      "Notification": [{"hooks": [{"type": "command", "command": "/opt/kestrane-tool2/hooks/edit-hook.sh"}]}],
      "Empty": [{"matcher": "x", "hooks": []}],
      "Odd": "kept"
    }})"));
  // Nothing of the tool remains, so a second remove reports not-present.
  EXPECT_EQ(remove_one(), "not-present");
}

// Install quotes the commands of a tool root the shell would split or expand; remove
// must find them again, and a person's own quoting of the same paths too.
TEST_F(AgentSettings, RemoveFindsTheToolsHooksWhateverTheQuoting) {
  // The roots contain a quote, a space, a double quote, a backslash, a dollar sign, and a mix.
  // Install quotes each root's commands, and status and remove must still recognize them.
  for (const std::string root :
       {"/opt/it's", "/opt/a b", "/opt/a\"b", "/opt/back\\slash", "/opt/$HOME", "/opt/x'y z"}) {
    // Each root starts from a missing file, so the install state is "created" every time.
    fs::remove(claude);
    ASSERT_EQ(install_agent_hooks(home, root, onlyClaude).at(0).state, "created") << root;
    EXPECT_EQ(agent_hooks_status(home, root).at(0).state, "installed") << root;
    auto removed = remove_agent_hooks(home, root, onlyClaude);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].state, "removed") << root;
    // Removing every hook also drops the then-empty "hooks" member, leaving "{}\n".
    EXPECT_EQ(test::read_file(claude), "{}\n") << root;
  }

  // Hand-written quotings of commands under /opt/it's: double quotes, a backslash escape, and
  // '"'"' inside an sh argument. These are followed by /opt/it's2, a different root, and
  // '/opt/its', which unquotes to a different path.
  const Json hooks = Json::array({
      Json{{"command", "\"/opt/it's/hooks/edit-hook.sh\""}},
      Json{{"command", "/opt/it\\'s/hooks/edit-hook.sh"}},
      Json{{"command", "sh '/opt/it'\"'\"'s/hooks/extra.sh' --flag"}},
      Json{{"command", "'/opt/it'\\''s2/hooks/edit-hook.sh'"}},  // a sibling installation
      Json{{"command", "'/opt/its/hooks/edit-hook.sh'"}},
  });
  // Builds {"hooks": {"Stop": [{"hooks": hooks}]}} and writes it compactly.
  test::write_file(claude, Json{{"hooks", {{"Stop", {{{"hooks", hooks}}}}}}}.dump());
  auto removed = remove_agent_hooks(home, "/opt/it's", onlyClaude);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].state, "removed");
  // The first three are removed. Only the other root's hook and the unrelated /opt/its hook
  // remain, in their original order.
  EXPECT_EQ(parse(test::read_file(claude))["hooks"]["Stop"][0]["hooks"], Json::array({hooks[3], hooks[4]}));
}

// Each row gives the file text, the state remove should report, and the exact text expected
// afterwards.
TEST_F(AgentSettings, RemoveStates) {
  struct Case {
    const char* text;
    const char* state;
    // The "removed" rows show that an empty "hooks" object, or one holding only empty events, is
    // treated as ours to clean up and rewritten to "{}\n". The "not-present" rows leave the file
    // byte-for-byte.
    const char* after;  // nullptr: untouched
  } cases[] = {
      {R"({"hooks": {}})", "removed", "{}\n"},
      {R"({"hooks": {"Stop": []}})", "removed", "{}\n"},
      {R"({"a": 1})", "not-present", nullptr},
      {R"({"hooks": "x"})", "not-present", nullptr},
      {"[]", "not-present", nullptr},
      {R"({"hooks": {"Stop": [{"hooks": [{"command": "other"}]}]}})", "not-present", nullptr},
  };
  for (const auto& c : cases) {
    test::write_file(claude, c.text);
    EXPECT_EQ(remove_one(), c.state) << c.text;
    EXPECT_EQ(test::read_file(claude), c.after ? c.after : c.text) << c.text;
  }
}

// Install, remove and reinstall on a file holding a person's own Bash hook.
TEST_F(AgentSettings, InstallRemoveReinstallRoundTrip) {
  test::write_file(claude, R"({"hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"command": "lint"}]}]}})");
  EXPECT_EQ(install_one(onlyClaude).state, "merged");
  EXPECT_EQ(status_of("claude"), "installed");
  EXPECT_EQ(remove_one(), "removed");
  // Parsed comparison: after remove, the document equals the original, though its formatting may
  // differ.
  EXPECT_EQ(parse(test::read_file(claude)),
            parse(R"({"hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"command": "lint"}]}]}})"));
  EXPECT_EQ(status_of("claude"), "not-installed");
  EXPECT_EQ(install_one(onlyClaude).state, "merged");
  EXPECT_EQ(install_one(onlyClaude).state, "already-present");
  Json doc = parse(test::read_file(claude));
  // The Bash entry holds "lint" plus our commit hook once, and SessionStart has a single entry. So
  // install followed by install added nothing twice.
  EXPECT_EQ(doc["hooks"]["PreToolUse"][0]["hooks"].size(), 2u);
  EXPECT_EQ(doc["hooks"]["SessionStart"].size(), 1u);
}

// Status looks for (event, command) pairs. A matcher such as "startup" or a missing "type" does
// not stop a pair from counting.
TEST_F(AgentSettings, StatusCountsThePairsIgnoringMatchersAndType) {
  EXPECT_EQ(status_of("codex"), "not-installed");
  test::write_file(codex, R"({"hooks": {
    "SessionStart": [{"matcher": "startup", "hooks": [{"command": "/opt/kestrane-tool/hooks/session-start.sh"}]}],
    "PreToolUse": [{"hooks": [{"command": "/opt/kestrane-tool/hooks/commit-hook.sh"}]}]}})");
  // Two of the four pairs are found, so the state is partial, not installed or not-installed.
  EXPECT_EQ(status_of("codex"), "partial");
  install_agent_hooks(home, kRoot, std::vector<std::string>{"codex"});
  EXPECT_EQ(status_of("codex"), "installed");
  test::write_file(codex,
                   R"({"hooks": {"PreToolUse": [{"hooks": [{"command": "/opt/kestrane-tool/hooks/edit-hook.sh"}]}]}})");
  // No pair matches, because the edit hook is found only under PreToolUse. A command under the
  // wrong event counts for nothing.
  EXPECT_EQ(status_of("codex"), "not-installed");  // the edit hook under the wrong event
  // Status lists all four agents in table order. The third agent's settings live in a file of the
  // tool's own name under .grok/hooks.
  auto rows = agent_hooks_status(home, kRoot);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].settingsPath, (dir.path() / ".grok/hooks/kestrane.json").string());
  EXPECT_EQ(rows[3].id, "gemini");
}

}  // namespace
}  // namespace kestrane::install
