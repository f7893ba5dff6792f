// The gate run on behalf of an agent hook, and the hooks at a session's start and at the
// end of the agent's turn.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/hook_gate.hpp"
#include "core/doctor/doctor.hpp"
#include "core/install/hook_project.hpp"
#include "core/stats/record.hpp"
#include "core/tool_root.hpp"
#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "core/util/json.hpp"
#include "core/util/time.hpp"

namespace kestrane::cli {
namespace fs = std::filesystem;
namespace {

// The model reads the report as plain text: no terminal colours.
std::string without_colours(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
      if (j < text.size() && text[j] == 'm') {
        i = j;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

fs::path sessions_dir(const std::string& home) { return fs::path(home) / ".kestrane" / "sessions"; }

// Where the session's first HEAD is kept: one file per repository and session, so two
// sessions in one repository each keep their own start.
fs::path start_file(const std::string& home, const std::string& top, const install::HookEvent& event) {
  const std::string session = util::sha256_hex(event.sessionId.value_or("")).substr(0, 16);
  return sessions_dir(home) / (stats::session_key(top) + ".start-" + session);
}

// The session file the incident log reads: which model drives the session.
void write_session_files(const install::HookEvent& event, const std::string& top, const std::string& home) {
  std::error_code ec;
  fs::create_directories(sessions_dir(home), ec);
  if (ec) return;
  util::Json doc = util::Json::object();
  if (event.model && !event.model->empty()) doc["model"] = *event.model;
  if (event.sessionId && !event.sessionId->empty()) doc["sessionId"] = *event.sessionId;
  doc["startedAt"] = util::now_timestamp();
  (void)util::write_file_atomic(sessions_dir(home) / (stats::session_key(top) + ".json"),
                                util::dump_compact(doc) + "\n");
  // A resumed or compacted session keeps the start it had.
  const fs::path start = start_file(home, top, event);
  if (util::entry_exists(start)) return;
  if (auto head = install::head_commit(top)) (void)util::write_file_atomic(start, *head + "\n");
}

}  // namespace

int hook_gate(const std::string& top, const Args& gateArgs, std::ostream& err, const std::string& home) {
  Args args{"kestrane"};
  args.insert(args.end(), gateArgs.begin(), gateArgs.end());
  std::error_code ec;
  fs::current_path(top, ec);
  ::setenv("NO_COLOR", "1", 1);
  std::ostringstream out;
  std::ostringstream report;
  bool blocked = false;
  Outcome outcome = kOk;
  try {
    outcome = cmd_gate(args, out, report, home, &blocked);
  } catch (const std::exception& e) {
    err << without_colours(report.str()) << "kestrane: gate failed (internal fault: " << e.what()
        << ") — blocked until it runs cleanly; tell the person\n";
    return kHookBlock;
  } catch (...) {
    err << without_colours(report.str())
        << "kestrane: gate failed (internal fault) — blocked until it runs cleanly; tell the person\n";
    return kHookBlock;
  }
  if (blocked) {
    err << without_colours(report.str());
    return kHookBlock;
  }
  if (outcome && *outcome == kOk) return kHookAllow;
  // No verdict: the message is the person's, and the git hook still guards the commit.
  err << without_colours(report.str());
  if (!outcome) err << (outcome.error().starts_with("kestrane:") ? "" : "kestrane: ") << outcome.error() << '\n';
  else if (*outcome == kUsage) err << "kestrane: gate ended with status 2 — not blocking\n";
  return kHookPerson;
}

Outcome hook_session_start(const install::HookEvent& event, std::ostream& err, const std::string& home) {
  // A session must never fail to start because of this hook: status 0 whatever happens.
  try {
    auto top = install::configured_top(event_dir(event));
    if (!top) return kHookAllow;
    if (auto hook = install::inactive_pre_commit_hook(*top)) {
      err << "kestrane: the git pre-commit hook is not active here (" << *hook
          << ") — commits are not gated; run: kestrane doctor\n";
    } else if (auto fact = doctor::hook_fact(*top, tool_root()); fact.level == doctor::Level::Fail) {
      // The block is there but would not gate: doctor's own check of the hook says why.
      err << "kestrane: " << fact.text << " — commits are not gated; run: kestrane doctor\n";
    }
    write_session_files(event, *top, home);
  } catch (const std::exception&) {
  }
  return kHookAllow;
}

Outcome hook_stop(const install::HookEvent& event, std::ostream& err, const std::string& home) {
  auto top = install::configured_top(event_dir(event));
  if (!top) return kHookAllow;
  auto recorded = util::read_file(start_file(home, *top, event));
  if (!recorded) return kHookAllow;
  std::string start = *recorded;
  while (!start.empty() && (start.back() == '\n' || start.back() == '\r')) start.pop_back();
  if (!install::is_commit_id(start)) return kHookAllow;
  auto head = install::head_commit(*top);
  if (!head || *head == start) return kHookAllow;
  // What CI runs over a branch, over everything committed since the session began: the
  // commits made around the git hook (plumbing, rebase, stash) are checked too.
  std::ostringstream report;
  const int status = hook_gate(*top, {"--diff", start, "--config", *top + "/.kestrane/config.toml"}, report, home);
  err << report.str();
  if (status != kHookBlock) return status;
  err << "kestrane: the commits made since this session started (" << start.substr(0, 12)
      << "..HEAD) do not pass the gate. Fix them in a new commit before you hand back; ask the person if a change "
         "to the gate's own files is needed.\n";
  // Asked again while answering this very refusal: the person sees it; the agent stops.
  return event.stopHookActive ? kHookPerson : kHookBlock;
}

}  // namespace kestrane::cli
