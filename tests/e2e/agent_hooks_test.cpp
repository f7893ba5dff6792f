// `agent-hooks` as a user runs it: a temporary HOME and a PATH that holds only `which`
// and whichever fake agent executables a test puts there.
#include <filesystem>

#include <gtest/gtest.h>

#include "core/tool_root.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Runs the `agent-hooks` subcommands (install, status, remove, reinstall) end to end against a
// TempRepo's home directory, checking exact stdout, stderr, exit codes and the settings files left
// behind. The fixture makes a bin directory next to that home, links `which` into it and passes it
// as the whole PATH. An agent therefore counts as detected only when add_agent drops an executable
// of its name there. The tests cover detection, parsing of the comma-separated `--agent` list,
// unknown ids, invalid JSON, a directory standing where a settings file should be, and a
// reinstall/remove cycle that must keep unrelated hooks intact.
class AgentHooksCommand : public ::testing::Test {
 protected:
  // Declared before bin, whose initializer calls repo.home(); members are initialized in
  // declaration order, so swapping the two would read an unconstructed repo.
  TempRepo repo;
  // A sibling of the temporary home, not inside it, so nothing written here shows up under the
  // settings paths.
  fs::path bin = repo.home().parent_path() / "bin";

  void SetUp() override {
    fs::create_directories(bin);
    // The only real binary on this PATH; everything else there is a fake agent from add_agent.
    fs::create_symlink("/usr/bin/which", bin / "which");
  }
  void add_agent(std::string_view executable) {
    // The script only exits 0; being present and executable under the right name is all detection
    // needs.
    write_file(bin / executable, "#!/bin/sh\nexit 0\n");
    // owner_all replaces the mode with owner read/write/execute, which makes the script runnable.
    fs::permissions(bin / executable, fs::perms::owner_all);
  }
  // PATH is replaced entirely by bin, so no agent installed on the host can be detected.
  util::ToolOutput run(const std::vector<std::string>& args) { return repo.run(args, {"PATH=" + bin.string()}); }
  // Absolute path under the temporary home, in the form the command prints in its messages.
  std::string settings(std::string_view relative) const { return (repo.home() / relative).string(); }
};

// Label the command prints for the entry whose settings live in .claude/settings.json; several
// executables share that one entry.
const std::string kClaude = "claude / cld / cursor-agent";

TEST_F(AgentHooksCommand, InstallWithoutDetectedAgents) {
  // With no fake agents on PATH, install reports nothing detected, exits 0 and creates nothing
  // under home.
  auto r = run({"agent-hooks", "install"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "kestrane: no agent CLIs detected — pass --agent <id> to install for a specific agent\n");
  EXPECT_FALSE(util::entry_exists(repo.home() / ".claude"));
}

TEST_F(AgentHooksCommand, DetectedAgentsAreInstalledAndListed) {
  // Only cursor-agent is on PATH, which is enough to install the shared entry labelled kClaude.
  add_agent("cursor-agent");
  auto r = run({"agent-hooks", "install"});
  EXPECT_EQ(r.exitCode, 0);
  // "created" because no settings file existed before this run.
  EXPECT_EQ(r.out, "kestrane: agent-hooks " + kClaude + " — created (" + settings(".claude/settings.json") + ")\n");

  auto status = run({"agent-hooks"});
  EXPECT_EQ(status.exitCode, 0);
  // Status lists all four agents in a fixed order with state, detection and settings path; the
  // column padding is part of the expected output.
  EXPECT_EQ(status.out, "  ✓  claude / cld / cursor-agent   installed      (detected)  " +
                            settings(".claude/settings.json") +
                            "\n"
                            "  ✗  codex                         not-installed  (not detected)  " +
                            settings(".codex/hooks.json") +
                            "\n"
                            "  ✗  grok                          not-installed  (not detected)  " +
                            settings(".grok/hooks/kestrane.json") +
                            "\n"
                            "  ✗  gemini                        not-installed  (not detected)  " +
                            settings(".gemini/settings.json") + "\n");
  // Status ignores `--agent` and prints the full table.
  EXPECT_EQ(run({"agent-hooks", "status", "--agent", "codex"}).out, status.out);  // the filter does not apply

  // The settings name the hook scripts below the tool root.
  auto doc = util::parse_json(read_file(repo.home() / ".claude/settings.json"));
  ASSERT_TRUE(doc);
  // The hook command is an absolute path below tool_root(), and the next line checks that the
  // script really exists there.
  EXPECT_EQ((*doc)["hooks"]["PostToolUse"][0]["hooks"][0]["command"], tool_root() + "/hooks/edit-hook.sh");
  EXPECT_TRUE(fs::is_regular_file(tool_root() + "/hooks/edit-hook.sh"));
}

TEST_F(AgentHooksCommand, AgentFilterInstallsUndetectedAgents) {
  // Empty items and surrounding spaces are dropped, leaving two ids; both are installed although
  // neither is detected.
  auto r = run({"agent-hooks", "install", "--agent", "claude,, codex ,"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "kestrane: agent-hooks " + kClaude + " — created (" + settings(".claude/settings.json") + ")\n" +
                       "kestrane: agent-hooks codex — created (" + settings(".codex/hooks.json") + ")\n");

  auto again = run({"agent-hooks", "install", "--agent", "codex"});
  // A second install of the same agent reports already-present instead of rewriting the file.
  EXPECT_EQ(again.out, "kestrane: agent-hooks codex — already-present (" + settings(".codex/hooks.json") + ")\n");

  // A list that trims to nothing behaves like no `--agent` at all: detection runs, finds nothing
  // and prints the no-agents message.
  auto none = run({"agent-hooks", "install", "--agent", " , "});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "kestrane: no agent CLIs detected — pass --agent <id> to install for a specific agent\n");
}

TEST_F(AgentHooksCommand, UnknownAgentsAndSubcommands) {
  // Ids are case-sensitive, so "Claude" is rejected along with "vim". The whole command fails with
  // exit 2 before any write, so no .codex directory appears even though codex is valid.
  auto r = run({"agent-hooks", "install", "--agent", "Claude,codex,vim"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "kestrane: unknown agent(s): Claude, vim — valid: claude, codex, grok, gemini\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(util::entry_exists(repo.home() / ".codex"));

  // An unknown subcommand exits 2 but still prints the status table to stdout.
  auto odd = run({"agent-hooks", "enable"});
  EXPECT_EQ(odd.exitCode, 2);
  EXPECT_EQ(odd.out, run({"agent-hooks", "status"}).out);
}

TEST_F(AgentHooksCommand, InvalidJsonIsReportedAndNeverRewritten) {
  // Malformed settings that already exist must come through every subcommand byte for byte.
  write_file(repo.home() / ".claude/settings.json", "{ not json");
  auto r = run({"agent-hooks", "install", "--agent", "claude"});
  // Exit 0 even here; the problem goes only to stderr.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kestrane: agent-hooks " + kClaude + " — " + settings(".claude/settings.json") +
                       " is not valid JSON, left untouched\n");
  EXPECT_EQ(read_file(repo.home() / ".claude/settings.json"), "{ not json");
  auto status = run({"agent-hooks"});
  // Status marks the entry with "!" and the invalid-json state.
  EXPECT_TRUE(status.out.starts_with("  !  claude / cld / cursor-agent   invalid-json   ")) << status.out;
  // Remove leaves the file alone too, reporting invalid-json on stdout.
  EXPECT_EQ(run({"agent-hooks", "remove", "--agent", "claude"}).out,
            "kestrane: agent-hooks " + kClaude + " — invalid-json (" + settings(".claude/settings.json") + ")\n");
}

TEST_F(AgentHooksCommand, SettingsPathThatIsADirectoryIsNamedOnStderr) {
  // A directory stands where the settings file should be written.
  fs::create_directories(repo.home() / ".codex/hooks.json");
  auto r = run({"agent-hooks", "install", "--agent", "codex"});
  EXPECT_EQ(r.exitCode, 0);
  // The failed write is not reported as an install, so stdout falls back to the no-agents message
  // while stderr names the path and the error.
  EXPECT_EQ(r.out, "kestrane: no agent CLIs detected — pass --agent <id> to install for a specific agent\n");
  EXPECT_TRUE(r.err.starts_with("kestrane: agent-hooks codex — write " + settings(".codex/hooks.json") + ": "))
      << r.err;
  // The directory is left in place.
  EXPECT_TRUE(fs::is_directory(repo.home() / ".codex/hooks.json"));
}

TEST_F(AgentHooksCommand, ReinstallAndRemove) {
  // An unrelated Stop hook that install and remove must both preserve.
  write_file(repo.home() / ".claude/settings.json",
             R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify"}]}]}})");
  run({"agent-hooks", "install", "--agent", "claude"});
  // A partial install (the edit hook deleted by hand) is completed by reinstall.
  auto doc = util::parse_json(read_file(repo.home() / ".claude/settings.json"));
  ASSERT_TRUE(doc);
  (*doc)["hooks"].erase("PostToolUse");
  write_file(repo.home() / ".claude/settings.json", util::dump_pretty(*doc));
  // "~" with state partial is how status shows an incomplete install.
  EXPECT_TRUE(run({"agent-hooks"}).out.starts_with("  ~  claude / cld / cursor-agent   partial        "));

  auto re = run({"agent-hooks", "reinstall", "--agent", "claude"});
  EXPECT_EQ(re.exitCode, 0);
  // Reinstall removes first and then merges; "merged" because the file already held other content.
  EXPECT_EQ(re.out, "kestrane: agent-hooks " + kClaude + " — removed (reinstalling)\n" + "kestrane: agent-hooks " +
                        kClaude + " — merged (" + settings(".claude/settings.json") + ")\n");
  EXPECT_TRUE(run({"agent-hooks"}).out.starts_with("  ✓  "));

  // Without `--agent`, remove goes through all four agents; those with no settings file report
  // not-found.
  auto removed = run({"agent-hooks", "remove"});
  EXPECT_EQ(removed.exitCode, 0);
  EXPECT_EQ(removed.out, "kestrane: agent-hooks " + kClaude + " — removed (" + settings(".claude/settings.json") +
                             ")\n" + "kestrane: agent-hooks codex — not-found (" + settings(".codex/hooks.json") +
                             ")\n" + "kestrane: agent-hooks grok — not-found (" +
                             settings(".grok/hooks/kestrane.json") + ")\n" +
                             "kestrane: agent-hooks gemini — not-found (" + settings(".gemini/settings.json") + ")\n");
  auto left = util::parse_json(read_file(repo.home() / ".claude/settings.json"));
  ASSERT_TRUE(left);
  // Compared as parsed JSON, not text: after removal only the original Stop hook remains.
  EXPECT_EQ(*left,
            util::Json::parse(R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "notify"}]}]}})"));
  // A second remove says not-present, because the file exists but holds none of the hooks, unlike
  // not-found for a missing file.
  EXPECT_EQ(run({"agent-hooks", "remove", "--agent", "claude"}).out,
            "kestrane: agent-hooks " + kClaude + " — not-present (" + settings(".claude/settings.json") + ")\n");
}

}  // namespace
}  // namespace kestrane::test
