#include "core/install/commit_line.hpp"

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "core/install/git_words.hpp"
#include "core/install/shell_words.hpp"

namespace kestrane::install {
namespace {

using shell::kUnknown;
using shell::TokenKind;

constexpr std::string_view kBecause =
    ": it switches the git hooks off, and the commit gate is the point. Commit without it and fix what the gate "
    "reports; only the person may skip the hooks.";
constexpr std::string_view kBaselineRefusal =
    "kestrane: refused `kestrane baseline`: the baseline is updated only by the person. Fix the new violations; if "
    "you believe the baseline must change, ask the person.";

// More nested scripts than are worth reading: a line built to hide something is gated.
constexpr std::size_t kMaxScripts = 64;
constexpr int kMaxDepth = 8;
// Words an xargs may take from the stages before it.
constexpr std::size_t kMaxFeedWords = 4096;

const std::set<std::string, std::less<>> kKeywords = {"!",  "{",  "}",    "if",    "then",  "else",  "elif",
                                                      "fi", "do", "done", "while", "until", "coproc"};
const std::set<std::string, std::less<>> kHarmless = {
    "echo",   "printf",  "grep",   "egrep",     "fgrep",   "rg",       "ag",      "ack",      "cat",      "head",
    "tail",   "less",    "more",   "wc",        "sort",    "uniq",     "cut",     "tr",       "ls",       "tree",
    "test",   "[",       "[[",     "true",      "false",   ":",        "pwd",     "read",     "man",      "which",
    "type",   "whereis", "diff",   "cmp",       "comm",    "file",     "stat",    "tee",      "mkdir",    "touch",
    "rm",     "rmdir",   "cp",     "mv",        "ln",      "chmod",    "chown",   "printenv", "unset",    "set",
    "shift",  "sleep",   "date",   "jq",        "yq",      "basename", "dirname", "realpath", "readlink", "nl",
    "column", "fold",    "base64", "sha256sum", "md5sum",  "for",      "case",    "select",   "function", "exit",
    "return", "wait",    "jobs",   "kill",      "history", "alias",    "unalias", "hash",     "trap",     "ulimit",
    "umask",  "getopts"};
const std::set<std::string, std::less<>> kShells = {"sh",   "bash", "zsh",  "dash", "ksh",
                                                    "mksh", "ash",  "yash", "posh", "fish"};
const std::set<std::string, std::less<>> kGitBuiltins = {
    "add",          "am",         "annotate",   "apply",         "archive",     "bisect",        "blame",
    "branch",       "bundle",     "cat-file",   "check-ignore",  "checkout",    "cherry",        "cherry-pick",
    "citool",       "clean",      "clone",      "commit-graph",  "commit-tree", "count-objects", "describe",
    "diff",         "diff-files", "diff-index", "diff-tree",     "difftool",    "fetch",         "for-each-ref",
    "format-patch", "fsck",       "gc",         "grep",          "gui",         "hash-object",   "help",
    "init",         "instaweb",   "log",        "ls-files",      "ls-remote",   "ls-tree",       "maintenance",
    "merge",        "merge-base", "merge-file", "merge-tree",    "mergetool",   "mktag",         "mktree",
    "mv",           "name-rev",   "notes",      "pack-refs",     "prune",       "pull",          "push",
    "range-diff",   "read-tree",  "rebase",     "reflog",        "remote",      "repack",        "replace",
    "request-pull", "rerere",     "reset",      "restore",       "rev-list",    "rev-parse",     "revert",
    "rm",           "send-email", "shortlog",   "show",          "show-branch", "show-ref",      "sparse-checkout",
    "stash",        "status",     "stripspace", "submodule",     "switch",      "symbolic-ref",  "tag",
    "update-index", "update-ref", "var",        "verify-commit", "verify-pack", "verify-tag",    "version",
    "whatchanged",  "worktree",   "write-tree"};
const std::set<std::string, std::less<>> kRunsHooks = {"commit", "push", "merge", "pull", "am", "rebase"};

bool starts_option(std::string_view w) { return w.size() >= 2 && w[0] == '-'; }
bool unknown_in(std::string_view w) { return w.find(kUnknown) != std::string_view::npos; }

bool is_assignment(std::string_view w) {
  const auto eq = w.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (std::size_t k = 0; k < eq; ++k) {
    const char c = w[k];
    const bool name = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (k > 0 && c >= '0' && c <= '9');
    if (!name) return false;
  }
  return true;
}

std::string base_name(std::string_view w) {
  while (!w.empty() && w.back() == '/') w.remove_suffix(1);
  if (auto slash = w.rfind('/'); slash != std::string_view::npos) w.remove_prefix(slash + 1);
  return std::string(w);
}

bool names_kestrane(std::string_view w) {
  const std::string name = lower(base_name(w));
  return name == "kestrane" || name == "kestrane.js" || name == "kestrane.cjs" || name == "kestrane.mjs";
}

std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string joined(const Words& a, std::size_t from) {
  std::string out;
  for (std::size_t k = from; k < a.size(); ++k) {
    if (k > from) out += ' ';
    out += a[k];
  }
  return out;
}

// Options of a wrapper command from a[i]: `with_value` lists the letters that take a
// value, `long_values` the long names that do (" name name "), `attached` the letters
// whose value can only be attached.
struct Options {
  std::size_t next = 0;  // the first operand
  std::map<std::string, std::string> values;
  bool has(std::string_view key) const { return values.contains(std::string(key)); }
  std::string get(std::string_view letter, std::string_view name) const {
    if (auto it = values.find(std::string(letter)); it != values.end()) return it->second;
    if (auto it = values.find(std::string(name)); it != values.end()) return it->second;
    return {};
  }
};

Options options(const Words& a, std::size_t i, std::string_view with_value, std::string_view long_values,
                std::string_view attached) {
  Options o;
  const std::size_t n = a.size();
  for (; i < n; ++i) {
    const std::string& w = a[i];
    if (w == "--") {
      o.next = i + 1;
      return o;
    }
    if (!starts_option(w)) break;
    if (w.starts_with("--")) {
      std::string name = w.substr(2);
      if (auto eq = name.find('='); eq != std::string::npos) {
        o.values[name.substr(0, eq)] = name.substr(eq + 1);
        continue;
      }
      if (long_values.find(" " + name + " ") != std::string_view::npos && i + 1 < n) o.values[name] = a[++i];
      else o.values[name] = "";
      continue;
    }
    for (std::size_t k = 1; k < w.size(); ++k) {
      const std::string c(1, w[k]);
      if (with_value.find(w[k]) != std::string_view::npos) {
        if (k + 1 < w.size()) o.values[c] = w.substr(k + 1);
        else if (i + 1 < n) o.values[c] = a[++i];
        break;
      }
      if (attached.find(w[k]) != std::string_view::npos) {
        o.values[c] = w.substr(k + 1);
        break;
      }
      o.values[c] = "";
    }
  }
  o.next = i;
  return o;
}

// Ends the reading at the first refusal.
struct Refused {};

class Analyzer {
 public:
  Analyzer(std::string_view line, const std::string& cwd, const std::string& home, const AliasReader& aliases)
      : line_(line), cwd_(cwd), aliases_(aliases) {
    ctx_.home = home;
    ctx_.expansionAllowance = (std::size_t{16} << 20) + 4 * line.size();
    textAllowance_ = (std::size_t{8} << 20) + 8 * line.size();
    lineNamesKestrane_ = lower(line).find("kestrane") != std::string::npos;
  }

  LineVerdict run() {
    try {
      enqueue(std::string(line_), cwd_);
      for (std::size_t q = 0; q < queue_.size(); ++q) {
        Script script = std::move(queue_[q]);
        ctx_.arg0 = std::move(script.arg0);
        ctx_.args = std::move(script.args);
        const shell::Reading reading = shell::read_shell(script.text, ctx_);
        walk(reading.tokens, script.dir);
      }
      if (sawGit_ && sawCommit_ && runner_) gate(*runner_);
    } catch (const Refused&) {
    }
    return std::move(verdict_);
  }

 private:
  struct Script {
    std::string text;
    std::string dir;
    std::string arg0;
    Words args;
  };

  [[noreturn]] void refuse(std::string message, const std::string& dir) {
    verdict_.refusal = LineRefusal{dir, std::move(message)};
    throw Refused{};
  }
  [[noreturn]] void refuse_hooks_off(std::string_view what, const std::string& dir) {
    refuse("kestrane: refused " + std::string(what) + std::string(kBecause), dir);
  }
  [[noreturn]] void refuse_baseline(const std::string& dir) { refuse(std::string(kBaselineRefusal), dir); }

  void gate(const std::string& dir) {
    if (gated_.insert(dir).second) verdict_.gateDirs.push_back(dir);
  }

  // A script to look at after this one: a command substitution, `sh -c`, eval, a git alias.
  bool enqueue(std::string text, const std::string& dir, std::string arg0 = {}, Words args = {}) {
    if (queue_.size() >= kMaxScripts || text.size() > textAllowance_) {
      gate(dir);
      return false;
    }
    textAllowance_ -= text.size();
    queue_.push_back({std::move(text), dir, std::move(arg0), std::move(args)});
    return true;
  }

  void enqueue_args(std::string text, const std::string& dir, const Words& a, std::size_t from) {
    std::string arg0 = from < a.size() ? a[from] : std::string();
    Words args;
    for (std::size_t k = from + 1; k < a.size(); ++k) args.push_back(a[k]);
    enqueue(std::move(text), dir, std::move(arg0), std::move(args));
  }

  // The directory `cd target` leads to from base, with . and .. taken as the shell does.
  std::string path_join(const std::string& base, const std::string& target) const {
    if (target.empty()) return base;
    if (unknown_in(target)) return cwd_;
    const std::string full = target.starts_with("/") ? target : base + "/" + target;
    std::vector<std::string_view> stack;
    std::string_view rest = full;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!stack.empty()) stack.pop_back();
        continue;
      }
      stack.push_back(part);
    }
    std::string out;
    for (auto part : stack) (out += '/') += part;
    return out.empty() ? "/" : out;
  }

  bool mentions(const Words& a, std::size_t from, std::string_view input, std::string_view w) const {
    if (has_word(input, w)) return true;
    for (std::size_t k = from; k < a.size(); ++k)
      if (has_word(a[k], w)) return true;
    return false;
  }

  void assignment(std::string_view w, const std::string& dir) {
    if (auto what = hooks_off_assignment(w)) refuse_hooks_off(*what, dir);
  }

  // A `-c name=value` of git itself: hooks switched off, or an alias defined on the spot.
  void git_config_option(std::string_view kv, std::map<std::string, std::string>& inline_aliases,
                         const std::string& dir) {
    const auto eq = kv.find('=');
    const std::string key = lower(kv.substr(0, eq));
    if (key == "core.hookspath") refuse_hooks_off("core.hooksPath", dir);
    if (key.starts_with("alias.") && eq != std::string_view::npos)
      inline_aliases[key.substr(6)] = std::string(kv.substr(eq + 1));
  }

  std::string git_alias(const std::string& dir, const std::string& name) {
    auto it = aliasCache_.find(dir);
    if (it == aliasCache_.end())
      it = aliasCache_.emplace(dir, aliases_ ? aliases_(dir) : std::map<std::string, std::string>{}).first;
    auto found = it->second.find(name);
    return found == it->second.end() ? std::string() : found->second;
  }

  // git with a[i..] after the program name. With `maybe` the program is only possibly git
  // (its name is not known here): only what would commit or switch the hooks off counts.
  void analyze_git(const Words& a, std::size_t i, std::string dir, bool maybe, int depth) {
    const std::size_t n = a.size();
    std::map<std::string, std::string> inline_aliases;
    while (i < n && a[i].starts_with("-")) {
      const std::string& w = a[i];
      if (w == "-C" && i + 1 < n) dir = path_join(dir, a[++i]);
      else if (w == "-c" && i + 1 < n) git_config_option(a[++i], inline_aliases, dir);
      else if (w.starts_with("-c") && w.size() > 2)
        git_config_option(std::string_view(w).substr(2), inline_aliases, dir);
      else if (w.starts_with("--config-env=")) git_config_option(std::string_view(w).substr(13), inline_aliases, dir);
      else if (w == "--config-env" && i + 1 < n) git_config_option(a[++i], inline_aliases, dir);
      else if ((w == "--git-dir" || w == "--work-tree" || w == "--namespace" || w == "--super-prefix" ||
                w == "--attr-source") &&
               i + 1 < n)
        ++i;
      ++i;
    }
    if (i >= n) return;
    const std::string name = lower(a[i]);
    if (unknown_in(name)) {
      // `git $cmd`: cannot tell which subcommand runs.
      if (maybe) return;
      if (has_no_verify(a, i + 1)) refuse_hooks_off("--no-verify", dir);
      gate(dir);
      return;
    }
    if (name == "commit") {
      if (commit_skips_hooks(a, i + 1))
        refuse_hooks_off(has_no_verify(a, i + 1) ? "`git commit --no-verify`" : "`git commit -n`", dir);
      gate(dir);
      return;
    }
    if (name == "config") {
      if (config_sets_hooks_path(a, i + 1)) refuse_hooks_off("setting core.hooksPath", dir);
      return;
    }
    if (kGitBuiltins.contains(name)) {
      if (maybe && !kRunsHooks.contains(name)) return;
      if (has_no_verify(a, i + 1)) refuse_hooks_off("--no-verify", dir);
      if (name == "rebase")
        for (std::size_t k = i + 1; k < n; ++k) {
          if ((a[k] == "-x" || a[k] == "--exec") && k + 1 < n) enqueue(a[k + 1], dir);
          else if (a[k].starts_with("--exec=")) enqueue(a[k].substr(7), dir);
        }
      return;
    }
    std::string value;
    if (auto it = inline_aliases.find(name); it != inline_aliases.end()) value = it->second;
    else if (!maybe || plain_alias_name(name)) value = git_alias(dir, name);
    if (value.empty() || depth > kMaxDepth) {
      // An external git-<name> command: what it does is not known here.
      if (!maybe && mentions(a, i + 1, {}, "commit")) gate(dir);
      return;
    }
    if (value.starts_with("!")) {
      // A shell alias: git runs it with the arguments appended.
      enqueue_args(value.substr(1) + " \"$@\"", dir, a, i);
      return;
    }
    Words expanded = split_alias(value);
    expanded.insert(expanded.end(), a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end());
    analyze_git(expanded, 0, dir, maybe, depth + 1);
  }

  static bool plain_alias_name(std::string_view name) {
    if (name.empty()) return false;
    auto ok = [](char c, bool first) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (!first && (c == '_' || c == '-'));
    };
    for (std::size_t k = 0; k < name.size(); ++k)
      if (!ok(name[k], k == 0)) return false;
    return true;
  }

  // Whether a[from..] name kestrane and then, later, its baseline command.
  bool runs_kestrane_baseline(const Words& a, std::size_t from) const {
    std::size_t k = from;
    while (k < a.size() && !names_kestrane(a[k])) ++k;
    for (++k; k < a.size(); ++k)
      if (a[k] == "baseline") return true;
    return false;
  }

  // A command not known to be harmless and not followed further: gated when its own words
  // name git and commit; refused when it runs kestrane's baseline.
  void opaque(const Words& a, std::size_t i, std::string_view input, const std::string& dir) {
    if (runs_kestrane_baseline(a, i)) refuse_baseline(dir);
    if (mentions(a, i, input, "git") && mentions(a, i, input, "commit")) gate(dir);
  }

  // A command that runs a script this line cannot show (a script file, a function).
  void runs_script(const std::string& dir) {
    if (!runner_) runner_ = dir;
  }

  void analyze(const Words& a, std::size_t i, std::string_view input, std::string dir, int depth);
  void analyze_shell(const Words& a, std::size_t i, std::string_view input, const std::string& dir);
  void walk(const std::vector<shell::Token>& tokens, std::string dir);
  void finish(bool piped);

  std::string_view line_;
  std::string cwd_;
  const AliasReader& aliases_;
  shell::Context ctx_;
  std::size_t textAllowance_ = 0;
  bool lineNamesKestrane_ = false;
  std::vector<Script> queue_;
  std::map<std::string, std::map<std::string, std::string>> aliasCache_;
  std::set<std::string> gated_;
  std::set<std::string> defined_;  // shell functions defined on the line
  std::optional<std::string> runner_;
  bool sawGit_ = false;
  bool sawCommit_ = false;
  LineVerdict verdict_;

  // The walk of one script.
  std::string dir_;
  Words cmd_;
  std::string input_;
  std::size_t stage_ = 0;
  std::string feed_;  // what the stages before a pipe hand on, roughly what an echo prints
  Words feedWords_;
};

// What one simple command does: a[i..] are its words, input what it reads on standard
// input from here-documents, dir the directory it runs in.
void Analyzer::analyze(const Words& a, std::size_t i, std::string_view input, std::string dir, int depth) {
  if (depth > kMaxDepth) return;
  const std::size_t n = a.size();
  while (i < n) {
    const std::string& w = a[i];
    if (is_assignment(w)) {
      assignment(w, dir);
      ++i;
      continue;
    }
    if (kKeywords.contains(w)) {
      ++i;
      continue;
    }
    const std::string name = base_name(w);
    const std::string lname = lower(name);
    if (unknown_in(name)) {
      // `$(which git) commit`, `"$GIT" commit`: the program may well be git.
      analyze_git(a, i + 1, dir, true, depth);
      if (lineNamesKestrane_)
        for (std::size_t k = i + 1; k < n; ++k)
          if (a[k] == "baseline") refuse_baseline(dir);
      opaque(a, i, input, dir);
      return;
    }
    // Wrappers run the rest of their words as a command.
    if (lname == "sudo") {
      Options o = options(a, i + 1, "ugphCDrtTUR",
                          " user group host prompt close-from chdir role type command-timeout other-user chroot ", "");
      if (auto d = o.get("D", "chdir"); !d.empty()) dir = path_join(dir, d);
      i = o.next;
      continue;
    }
    if (lname == "doas") {
      i = options(a, i + 1, "uC", "", "").next;
      continue;
    }
    if (lname == "env") {
      Options o = options(a, i + 1, "uCSP", " unset chdir split-string ", "");
      i = o.next;
      if (auto d = o.get("C", "chdir"); !d.empty()) dir = path_join(dir, d);
      if (auto split = o.get("S", "split-string"); !split.empty()) {
        for (std::size_t k = i; k < n; ++k) split += " " + shell_quote(a[k]);
        enqueue(std::move(split), dir);
        return;
      }
      if (i < n && a[i] == "-") ++i;
      continue;
    }
    if (lname == "nice") {
      i = options(a, i + 1, "n", " adjustment ", "").next;
      continue;
    }
    if (lname == "timeout") {
      i = options(a, i + 1, "sk", " signal kill-after ", "").next + 1;
      continue;
    }
    if (lname == "stdbuf") {
      i = options(a, i + 1, "ioe", " input output error ", "").next;
      continue;
    }
    if (lname == "ionice") {
      i = options(a, i + 1, "cnpPu", " class classdata pid pgid uid ", "").next;
      continue;
    }
    if (lname == "time") {
      i = options(a, i + 1, "fo", " format output ", "").next;
      continue;
    }
    if (lname == "exec") {
      i = options(a, i + 1, "a", "", "").next;
      continue;
    }
    if (lname == "nohup" || lname == "setsid" || lname == "chronic" || lname == "unbuffer" || lname == "builtin") {
      i = options(a, i + 1, "", "", "").next;
      continue;
    }
    if (lname == "command") {
      Options o = options(a, i + 1, "", "", "");
      if (o.has("v") || o.has("V")) return;
      i = o.next;
      continue;
    }
    if (lname == "busybox") {
      ++i;
      continue;
    }
    if (lname == "xargs") {
      i = options(a, i + 1, "adEILnPs", " arg-file delimiter max-args max-procs max-chars process-slot-var ", "eil")
              .next;
      if (i >= n) return;
      // The words xargs reads are added to the command.
      Words b(a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
      b.insert(b.end(), feedWords_.begin(), feedWords_.end());
      for (std::size_t k = 0; k < input.size() && b.size() < n + kMaxFeedWords;) {
        while (k < input.size() && (input[k] == ' ' || input[k] == '\t' || input[k] == '\n')) ++k;
        std::size_t end = k;
        while (end < input.size() && input[end] != ' ' && input[end] != '\t' && input[end] != '\n') ++end;
        if (end > k) b.emplace_back(input.substr(k, end - k));
        k = end;
      }
      analyze(b, 0, {}, dir, depth + 1);
      opaque(b, 0, {}, dir);
      return;
    }
    if (lname == "watch") {
      Options o = options(a, i + 1, "nq", " interval equexit ", "d");
      i = o.next;
      if (o.has("x") || o.has("exec")) continue;
      enqueue(joined(a, i), dir);
      return;
    }
    if (lname == "eval") {
      enqueue(joined(a, i + 1), dir);
      return;
    }
    if (lname == "su" || lname == "runuser") {
      Options o = options(a, i + 1, "cgGsw", " command group supp-group shell whitelist-environment ", "");
      if (auto c = o.get("c", "command"); !c.empty()) enqueue(c, dir);
      return;
    }
    if (lname == "find") {
      for (std::size_t k = i + 1; k < n; ++k) {
        if (a[k] != "-exec" && a[k] != "-execdir" && a[k] != "-ok" && a[k] != "-okdir") continue;
        Words b;
        for (++k; k < n && a[k] != ";" && a[k] != "+"; ++k) b.push_back(a[k]);
        analyze(b, 0, {}, dir, depth + 1);
      }
      return;
    }
    if (kShells.contains(lname)) {
      analyze_shell(a, i, input, dir);
      return;
    }
    if (lname == "." || lname == "source") {
      runs_script(dir);
      return;
    }
    if (lname == "git") {
      analyze_git(a, i + 1, dir, false, depth);
      return;
    }
    if (lname.size() > 4 && lname.starts_with("git-")) {
      Words b{lname.substr(4)};
      b.insert(b.end(), a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end());
      analyze_git(b, 0, dir, false, depth);
      return;
    }
    if (names_kestrane(w)) {
      for (std::size_t k = i + 1; k < n; ++k)
        if (a[k] == "baseline") refuse_baseline(dir);
      return;
    }
    if (lname == "cd" || lname == "pushd" || lname == "popd") {
      if (depth > 0) return;
      const std::size_t j = options(a, i + 1, "", "", "").next;
      if (lname == "popd" || (j < n && a[j] == "-")) dir_ = cwd_;
      else if (j >= n) dir_ = ctx_.home.empty() ? cwd_ : ctx_.home;
      else dir_ = path_join(dir_, a[j]);
      return;
    }
    if (lname == "export" || lname == "declare" || lname == "typeset" || lname == "local" || lname == "readonly") {
      for (std::size_t k = i + 1; k < n; ++k)
        if (is_assignment(a[k])) assignment(a[k], dir);
      return;
    }
    if (kHarmless.contains(lname)) return;
    if (defined_.contains(name)) {
      runs_script(dir);
      return;
    }
    if (w.find('/') != std::string::npos) runs_script(dir);
    opaque(a, i, input, dir);
    return;
  }
}

// sh, bash, ...: a script given with -c, a script file, or a script on standard input.
void Analyzer::analyze_shell(const Words& a, std::size_t i, std::string_view input, const std::string& dir) {
  const std::size_t n = a.size();
  std::size_t j = i + 1;
  while (j < n && (a[j] == "+o" || a[j] == "+O")) j += 2;
  Options o = options(a, std::min(j, n), "oO", " rcfile init-file ", "");
  j = o.next;
  if (o.has("c") || o.has("command")) {
    if (j < n) enqueue_args(a[j], dir, a, j + 1);
  } else if (j < n && !o.has("s")) {
    runs_script(dir);
  } else {
    if (stage_ > 0) enqueue(feed_, dir);
    if (!input.empty()) enqueue(std::string(input), dir);
  }
}

// The end of a simple command; `piped` when a pipe follows it.
void Analyzer::finish(bool piped) {
  if (!cmd_.empty() || !input_.empty()) {
    if (!sawGit_) sawGit_ = mentions(cmd_, 0, input_, "git");
    if (!sawCommit_) sawCommit_ = mentions(cmd_, 0, input_, "commit");
    analyze(cmd_, 0, input_, dir_, 0);
    if (piped) {
      feed_ += joined(cmd_, 1) + "\n" + input_;
      for (std::size_t k = 1; k < cmd_.size() && feedWords_.size() < kMaxFeedWords; ++k) feedWords_.push_back(cmd_[k]);
    }
  }
  cmd_.clear();
  input_.clear();
  if (piped) {
    ++stage_;
  } else {
    stage_ = 0;
    feed_.clear();
    feedWords_.clear();
  }
}

// Walks the tokens of one script, starting in dir.
void Analyzer::walk(const std::vector<shell::Token>& tokens, std::string dir) {
  dir_ = std::move(dir);
  cmd_.clear();
  input_.clear();
  stage_ = 0;
  feed_.clear();
  feedWords_.clear();
  std::vector<std::string> saved;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const shell::Token& token = tokens[i];
    if (token.kind == TokenKind::Word) {
      cmd_.push_back(token.text);
    } else if (token.kind == TokenKind::Input) {
      input_ += token.text;
    } else if (token.kind == TokenKind::Script) {
      enqueue(token.text, dir_);
    } else if (token.text == "(" && cmd_.size() == 1 && i + 1 < tokens.size() &&
               tokens[i + 1].kind == TokenKind::Operator && tokens[i + 1].text == ")") {
      // name() { ...; }: a function whose body is read as part of the line.
      defined_.insert(cmd_[0]);
      cmd_.clear();
      ++i;
    } else {
      finish(token.text == "|");
      // A subshell's cd does not outlive it.
      if (token.text == "(") saved.push_back(dir_);
      else if (token.text == ")" && !saved.empty()) {
        dir_ = std::move(saved.back());
        saved.pop_back();
      }
    }
  }
  finish(false);
}

}  // namespace

bool may_concern_the_gate(std::string_view line) {
  if (line.find_first_of("\\'\"$`") != std::string_view::npos) return true;
  const std::string text = lower(line);
  return text.find("git") != std::string::npos || text.find("commit") != std::string::npos ||
         text.find("kestrane") != std::string::npos || line.find("HUSKY") != std::string_view::npos ||
         line.find("LEFTHOOK") != std::string_view::npos;
}

LineVerdict read_commit_line(std::string_view line, const std::string& cwd, const std::string& home,
                             const AliasReader& aliases) {
  return Analyzer(line, cwd, home, aliases).run();
}

}  // namespace kestrane::install
