# Reads a shell command line on standard input (used with shell-words.awk) and says what it
# does to the gate, one verdict a line, fields separated by tabs:
#   R <dir> <message>   refuse the line: it switches the git hooks off or rewrites the baseline
#   G <dir>             gate the staged files of the repository in <dir> first: a commit
# and nothing for a line that does neither. <dir> is where the command works: the event's
# directory (KESTRANE_CWD in the environment) moved by the `cd`s and `git -C`s on the way;
# a move that cannot be followed leaves the event's directory.
#
# Commits are looked for the way the shell would run them: through wrappers (sudo, env,
# nice, timeout, xargs, eval, sh -c, ...), command substitutions, shell functions, git
# aliases (read from the repository with `git config`), and a command name that cannot be
# known here (`$(which git) commit`). A line that mentions git and commit in a way that
# cannot be followed is gated rather than let through.

BEGIN {
  split("! { } if then else elif fi do done while until coproc", list, " ")
  for (k in list) KEYWORD[list[k]] = 1
  split("echo printf grep egrep fgrep rg ag ack cat head tail less more wc sort uniq cut tr ls tree " \
        "test [ [[ true false : pwd read man which type whereis diff cmp comm file stat tee mkdir " \
        "touch rm rmdir cp mv ln chmod chown printenv unset set shift sleep date jq yq basename " \
        "dirname realpath readlink nl column fold base64 sha256sum md5sum for case select function " \
        "exit return wait jobs kill history alias unalias hash trap ulimit umask getopts", list, " ")
  for (k in list) HARMLESS[list[k]] = 1
  split("sh bash zsh dash ksh mksh ash yash posh fish", list, " ")
  for (k in list) SHELL[list[k]] = 1
  split("add am annotate apply archive bisect blame branch bundle cat-file check-ignore checkout " \
        "cherry cherry-pick citool clean clone commit-graph commit-tree count-objects describe diff " \
        "diff-files diff-index diff-tree difftool fetch for-each-ref format-patch fsck gc grep gui " \
        "hash-object help init instaweb log ls-files ls-remote ls-tree maintenance merge merge-base " \
        "merge-file merge-tree mergetool mktag mktree mv name-rev notes pack-refs prune pull push " \
        "range-diff read-tree rebase reflog remote repack replace request-pull rerere reset restore " \
        "rev-list rev-parse revert rm send-email shortlog show show-branch show-ref sparse-checkout " \
        "stash status stripspace submodule switch symbolic-ref tag update-index update-ref var " \
        "verify-commit verify-pack verify-tag version whatchanged worktree write-tree", list, " ")
  for (k in list) GIT_BUILTIN[list[k]] = 1
  split("commit push merge pull am rebase", list, " ")
  for (k in list) RUNS_HOOKS[list[k]] = 1
  COMMIT_VALUE_OPTIONS = " message file author date reuse-message reedit-message fixup squash template " \
                         "cleanup trailer pathspec-from-file "
  BECAUSE = ": it switches the git hooks off, and the commit gate is the point. Commit without it and fix what the gate reports; only the person may skip the hooks."
}

# The whole input is one record: joining lines one by one costs n^2 on a long here-document.
BEGIN { RS = "\001" }
{ line = line (NR > 1 ? RS : "") $0 }

# A directory that would break the verdict's line stands for the event's own.
function verdict_dir(d) {
  return d ~ /[\t\n]/ ? CWD : d
}

function refuse(message, cdir) {
  print "R\t" verdict_dir(cdir) "\t" message
  exit 0
}

function refuse_hooks_off(what, cdir) {
  refuse("kestrane: refused " what BECAUSE, cdir)
}

function refuse_baseline(cdir) {
  refuse("kestrane: refused `kestrane baseline`: the baseline is updated only by the person. Fix the new violations; if you believe the baseline must change, ask the person.", cdir)
}

function gate(cdir) {
  if (cdir in gated) return
  gated[cdir] = 1
  print "G\t" verdict_dir(cdir)
}

# A script to look at after this one: a command substitution, `sh -c`, eval, a git alias.
function enqueue(text, d) {
  if (nq >= 64) {
    # More nested scripts than are worth reading: a line built to hide something is gated.
    gate(d)
    return 0
  }
  Q_text[++nq] = text
  Q_dir[nq] = d
  Q_posn[nq] = 0
  return 1
}

function enqueue_args(text, d, a, from, n,    k) {
  if (!enqueue(text, d)) return
  Q_pos0[nq] = a[from]
  for (k = from + 1; k <= n; k++) Q_pos[nq, ++Q_posn[nq]] = a[k]
}

# a[from..n] joined by spaces, halves first so a long command costs n log n, not n^2.
function join(a, from, n,    mid) {
  if (from > n) return ""
  if (from == n) return a[from]
  mid = int((from + n) / 2)
  return join(a, from, mid) " " join(a, mid + 1, n)
}

function base_name(w) {
  sub(/\/+$/, "", w)
  sub(/.*\//, "", w)
  return w
}

# The directory `cd target` leads to from base, with . and .. taken as the shell takes them.
function path_join(base, target,    parts, stack, n, m, k, out) {
  if (target == "") return base
  if (index(target, UNKNOWN)) return CWD
  if (target !~ /^\//) target = base "/" target
  n = split(target, parts, "/")
  m = 0
  for (k = 1; k <= n; k++) {
    if (parts[k] == "" || parts[k] == ".") continue
    if (parts[k] == "..") { if (m > 0) m--; continue }
    stack[++m] = parts[k]
  }
  out = ""
  for (k = 1; k <= m; k++) out = out "/" stack[k]
  return out == "" ? "/" : out
}

function has_word(text, w) {
  return tolower(text) ~ ("(^|[^a-z0-9_])" w "([^a-z0-9_]|$)")
}

# Whether a word of a[from..n] or the input text names w.
function mentions(a, from, n, input, w,    k) {
  if (has_word(input, w)) return 1
  for (k = from; k <= n; k++) if (has_word(a[k], w)) return 1
  return 0
}

# Options of a wrapper command from a[i]: `short` lists the letters that take a value,
# `long` the long names that do (" name name "), `attached` the letters whose value can only
# be attached. Values land in OPT[letter or name]; returns the index of the first operand.
function options(a, i, n, short, long, attached,    w, k, c, name, len) {
  split("", OPT)
  for (; i <= n; i++) {
    w = a[i]
    if (w == "--") return i + 1
    if (w !~ /^-./) return i
    if (w ~ /^--/) {
      name = substr(w, 3)
      if (index(name, "=")) { OPT[substr(name, 1, index(name, "=") - 1)] = substr(name, index(name, "=") + 1); continue }
      if (index(long, " " name " ") && i < n) OPT[name] = a[++i]
      else OPT[name] = ""
      continue
    }
    len = length(w)
    for (k = 2; k <= len; k++) {
      c = substr(w, k, 1)
      if (index(short, c)) {
        if (k < len) OPT[c] = substr(w, k + 1)
        else if (i < n) OPT[c] = a[++i]
        break
      }
      if (index(attached, c)) { OPT[c] = substr(w, k + 1); break }
      OPT[c] = ""
    }
  }
  return i
}

function opt(letter, name) {
  if (letter in OPT) return OPT[letter]
  if (name in OPT) return OPT[name]
  return ""
}

# NAME=value in front of a command, through env, or exported.
function assignment(w, cdir,    name, val) {
  name = substr(w, 1, index(w, "=") - 1)
  val = substr(w, index(w, "=") + 1)
  if (name == "HUSKY" && val == "0") refuse_hooks_off("HUSKY=0", cdir)
  if (name == "HUSKY_SKIP_HOOKS" && val != "" && val != "0") refuse_hooks_off(name "=" val, cdir)
  if (name == "LEFTHOOK" && (val == "0" || val == "false")) refuse_hooks_off("LEFTHOOK=" val, cdir)
  if (name ~ /^GIT_CONFIG_KEY_[0-9]+$/ && tolower(val) == "core.hookspath") refuse_hooks_off("core.hooksPath", cdir)
  if (name == "GIT_CONFIG_PARAMETERS" && index(tolower(val), "core.hookspath")) refuse_hooks_off("core.hooksPath", cdir)
}

# --no-verify, or an abbreviation of it that git still takes for it.
function no_verify_word(w) {
  return w == "--no-verify" || (length(w) >= 9 && index("--no-verify", w) == 1)
}

function no_verify(a, i, n) {
  for (; i <= n && a[i] != "--"; i++) if (no_verify_word(a[i])) return 1
  return 0
}

# Whether the options of `git commit` in a[i..n] skip the hooks: --no-verify, or -n alone or
# in a group of short options, but not the value of an option that takes one (-m -n).
function commit_skips_hooks(a, i, n,    w, k, c, len, name) {
  for (; i <= n; i++) {
    w = a[i]
    if (w == "--") return 0
    if (w ~ /^--/) {
      if (no_verify_word(w)) return 1
      name = substr(w, 3)
      if (index(name, "=") == 0 && length(name) >= 2 && index(COMMIT_VALUE_OPTIONS, " " name) > 0) i++
      continue
    }
    if (w !~ /^-./) continue
    len = length(w)
    for (k = 2; k <= len; k++) {
      c = substr(w, k, 1)
      if (c == "n") return 1
      if (index("mFCct", c)) { if (k == len) i++; break }
      if (index("Su", c)) break
    }
  }
  return 0
}

# Whether `git config` with a[i..n] sets or removes core.hooksPath (reading it is fine).
function config_sets_hooks_path(a, i, n,    w, p, np, action) {
  np = 0
  action = ""
  for (; i <= n; i++) {
    w = a[i]
    if (w == "--") { for (i++; i <= n; i++) p[++np] = a[i]; break }
    if (w !~ /^-/) { p[++np] = w; continue }
    if (w == "-f" || w == "--file" || w == "--blob" || w == "--type" || w == "--default" || w == "--comment" || w == "--value") i++
    else if (w ~ /^--(unset|unset-all|add|replace-all)$/) action = "set"
    else if (w ~ /^--(get|get-all|get-regexp|get-urlmatch|get-color|get-colorbool|list|edit)$/ || w == "-l" || w == "-e") action = "get"
    else if (w == "--rename-section" || w == "--remove-section") action = "section"
  }
  if (np == 0) return 0
  if (action == "section") return tolower(p[1]) == "core"
  if (action == "") {
    if (p[1] == "set" || p[1] == "unset") return np >= 2 && tolower(p[2]) == "core.hookspath"
    if (p[1] == "rename-section" || p[1] == "remove-section") return np >= 2 && tolower(p[2]) == "core"
    if (p[1] == "get" || p[1] == "list" || p[1] == "edit") return 0
  }
  if (tolower(p[1]) != "core.hookspath" || action == "get") return 0
  return action == "set" || np >= 2
}

# A `-c name=value` of git itself: hooks switched off, or an alias defined on the spot.
function git_config_option(kv, inline, cdir,    key) {
  key = index(kv, "=") ? substr(kv, 1, index(kv, "=") - 1) : kv
  key = tolower(key)
  if (key == "core.hookspath") refuse_hooks_off("core.hooksPath", cdir)
  if (key ~ /^alias\./ && index(kv, "=")) inline[substr(key, 7)] = substr(kv, index(kv, "=") + 1)
}

# The repository's git aliases (local and global), read once per directory.
function git_alias(d, name,    command, text, key, current) {
  if (!(d in alias_read)) {
    alias_read[d] = 1
    command = "cd " shell_quote(d) " 2>/dev/null || cd " shell_quote(CWD) " 2>/dev/null || exit 0; " \
              "git config --get-regexp '^alias\\.' 2>/dev/null"
    current = ""
    while ((command | getline text) > 0) {
      if (text ~ /^alias\./) {
        key = index(text, " ") ? substr(text, 7, index(text, " ") - 7) : substr(text, 7)
        current = d SUBSEP tolower(key)
        alias_value[current] = index(text, " ") ? substr(text, index(text, " ") + 1) : ""
      } else if (current != "") alias_value[current] = alias_value[current] "\n" text
    }
    close(command)
  }
  return (d SUBSEP name) in alias_value ? alias_value[d SUBSEP name] : ""
}

# An alias value split into words the way git splits it.
function split_alias(v, b,    n, k, len, c, q, w, inword) {
  n = 0; w = ""; inword = 0; q = ""
  len = length(v)
  for (k = 1; k <= len; k++) {
    c = substr(v, k, 1)
    if (q == "" && (c == " " || c == "\t" || c == "\n")) {
      if (inword) { b[++n] = w; w = ""; inword = 0 }
      continue
    }
    if (q == "" && (c == "'" || c == "\"")) { q = c; inword = 1; continue }
    if (c == q) { q = ""; continue }
    if (c == "\\" && q != "'" && k < len) c = substr(v, ++k, 1)
    w = w c
    inword = 1
  }
  if (inword) b[++n] = w
  return n
}

# git with a[i..n] after the program name. With `maybe` the program is only possibly git
# (its name is not known here): only what would commit or switch the hooks off counts.
function analyze_git(a, i, n, cdir, maybe, depth,    w, name, v, b, m, k, inline) {
  split("", inline)
  while (i <= n && a[i] ~ /^-/) {
    w = a[i]
    if (w == "-C" && i < n) cdir = path_join(cdir, a[++i])
    else if (w == "-c" && i < n) git_config_option(a[++i], inline, cdir)
    else if (w ~ /^-c./) git_config_option(substr(w, 3), inline, cdir)
    else if (w ~ /^--config-env=/) git_config_option(substr(w, 14), inline, cdir)
    else if (w == "--config-env" && i < n) git_config_option(a[++i], inline, cdir)
    else if ((w == "--git-dir" || w == "--work-tree" || w == "--namespace" || w == "--super-prefix" ||
              w == "--attr-source") && i < n) i++
    i++
  }
  if (i > n) return
  name = tolower(a[i])
  if (index(name, UNKNOWN)) {
    # `git $cmd`: cannot tell which subcommand runs.
    if (maybe) return
    if (no_verify(a, i + 1, n)) refuse_hooks_off("--no-verify", cdir)
    gate(cdir)
    return
  }
  if (name == "commit") {
    if (commit_skips_hooks(a, i + 1, n)) refuse_hooks_off("`git commit " (no_verify(a, i + 1, n) ? "--no-verify" : "-n") "`", cdir)
    gate(cdir)
    return
  }
  if (name == "config") {
    if (config_sets_hooks_path(a, i + 1, n)) refuse_hooks_off("setting core.hooksPath", cdir)
    return
  }
  if (name in GIT_BUILTIN) {
    if (maybe && !(name in RUNS_HOOKS)) return
    if (no_verify(a, i + 1, n)) refuse_hooks_off("--no-verify", cdir)
    if (name == "rebase")
      for (k = i + 1; k < n; k++) {
        if (a[k] == "-x" || a[k] == "--exec") enqueue(a[k + 1], cdir)
        else if (a[k] ~ /^--exec=/) enqueue(substr(a[k], 8), cdir)
      }
    return
  }
  v = ""
  if (name in inline) v = inline[name]
  else if (!maybe || name ~ /^[a-z0-9][a-z0-9_-]*$/) v = git_alias(cdir, name)
  if (v == "" || depth > 8) {
    # An external git-<name> command: what it does is not known here.
    if (!maybe && mentions(a, i + 1, n, "", "commit")) gate(cdir)
    return
  }
  if (substr(v, 1, 1) == "!") {
    # A shell alias: git runs it with the arguments appended.
    enqueue_args(substr(v, 2) " \"$@\"", cdir, a, i, n)
    return
  }
  m = split_alias(v, b)
  for (k = i + 1; k <= n; k++) b[++m] = a[k]
  analyze_git(b, 1, m, cdir, maybe, depth + 1)
}

# A command not known to be harmless and not followed further: gated when its own words
# name git and commit; refused when it runs kestrane's baseline.
function opaque(a, i, n, input, cdir,    k, j) {
  for (k = i; k <= n; k++)
    if (tolower(base_name(a[k])) ~ /^kestrane(\.[cm]?js)?$/)
      for (j = k + 1; j <= n; j++) if (a[j] == "baseline") refuse_baseline(cdir)
  if (mentions(a, i, n, input, "git") && mentions(a, i, n, input, "commit")) gate(cdir)
}

# A command that runs a script this line cannot show (a script file, a function).
function runs_script(cdir) {
  if (RUNNER == "") RUNNER = cdir
}

# What one simple command does: a[i..n] are its words, input what it reads on standard
# input from here-documents, cdir the directory it runs in.
function analyze(a, i, n, input, cdir, depth,    w, name, lname, j, k, b, m, script, parts) {
  if (depth > 8) return
  while (i <= n) {
    w = a[i]
    if (w ~ /^[A-Za-z_][A-Za-z0-9_]*=/) { assignment(w, cdir); i++; continue }
    if (w in KEYWORD) { i++; continue }
    name = base_name(w)
    lname = tolower(name)
    if (index(name, UNKNOWN)) {
      # `$(which git) commit`, `"$GIT" commit`: the program may well be git.
      analyze_git(a, i + 1, n, cdir, 1, depth)
      if (index(tolower(line), "kestrane"))
        for (k = i + 1; k <= n; k++) if (a[k] == "baseline") refuse_baseline(cdir)
      opaque(a, i, n, input, cdir)
      return
    }
    # Wrappers run the rest of their words as a command.
    if (lname == "sudo") {
      i = options(a, i + 1, n, "ugphCDrtTUR", " user group host prompt close-from chdir role type command-timeout other-user chroot ", "")
      if (opt("D", "chdir") != "") cdir = path_join(cdir, opt("D", "chdir"))
      continue
    }
    if (lname == "doas") { i = options(a, i + 1, n, "uC", "", ""); continue }
    if (lname == "env") {
      i = options(a, i + 1, n, "uCSP", " unset chdir split-string ", "")
      if (opt("C", "chdir") != "") cdir = path_join(cdir, opt("C", "chdir"))
      if (opt("S", "split-string") != "") {
        script = opt("S", "split-string")
        for (k = i; k <= n; k++) script = script " " shell_quote(a[k])
        enqueue(script, cdir)
        return
      }
      if (a[i] == "-") i++
      continue
    }
    if (lname == "nice") { i = options(a, i + 1, n, "n", " adjustment ", ""); continue }
    if (lname == "timeout") { i = options(a, i + 1, n, "sk", " signal kill-after ", "") + 1; continue }
    if (lname == "stdbuf") { i = options(a, i + 1, n, "ioe", " input output error ", ""); continue }
    if (lname == "ionice") { i = options(a, i + 1, n, "cnpPu", " class classdata pid pgid uid ", ""); continue }
    if (lname == "time") { i = options(a, i + 1, n, "fo", " format output ", ""); continue }
    if (lname == "exec") { i = options(a, i + 1, n, "a", "", ""); continue }
    if (lname == "nohup" || lname == "setsid" || lname == "chronic" || lname == "unbuffer" || lname == "builtin") {
      i = options(a, i + 1, n, "", "", "")
      continue
    }
    if (lname == "command") {
      i = options(a, i + 1, n, "", "", "")
      if ("v" in OPT || "V" in OPT) return
      continue
    }
    if (lname == "busybox") { i++; continue }
    if (lname == "xargs") {
      i = options(a, i + 1, n, "adEILnPs", " arg-file delimiter max-args max-procs max-chars process-slot-var ", "eil")
      if (i > n) return
      # The words xargs reads are added to the command.
      m = 0
      for (k = i; k <= n; k++) b[++m] = a[k]
      for (k = 1; k <= feed_n; k++) b[++m] = feed_words[k]
      if (input != "") { split(input, parts); for (k = 1; k in parts; k++) b[++m] = parts[k] }
      analyze(b, 1, m, "", cdir, depth + 1)
      opaque(b, 1, m, "", cdir)
      return
    }
    if (lname == "watch") {
      i = options(a, i + 1, n, "nq", " interval equexit ", "d")
      if ("x" in OPT || "exec" in OPT) continue
      enqueue(join(a, i, n), cdir)
      return
    }
    if (lname == "eval") { enqueue(join(a, i + 1, n), cdir); return }
    if (lname == "su" || lname == "runuser") {
      options(a, i + 1, n, "cgGsw", " command group supp-group shell whitelist-environment ", "")
      if (opt("c", "command") != "") enqueue(opt("c", "command"), cdir)
      return
    }
    if (lname == "find") {
      for (k = i + 1; k <= n; k++) {
        if (a[k] != "-exec" && a[k] != "-execdir" && a[k] != "-ok" && a[k] != "-okdir") continue
        m = 0
        for (k++; k <= n && a[k] != ";" && a[k] != "+"; k++) b[++m] = a[k]
        analyze(b, 1, m, "", cdir, depth + 1)
      }
      return
    }
    if (lname in SHELL) {
      for (j = i + 1; j <= n && a[j] ~ /^\+[oO]$/; j += 2) ;
      j = options(a, j, n, "oO", " rcfile init-file ", "")
      if ("c" in OPT || "command" in OPT) {
        if (j <= n) enqueue_args(a[j], cdir, a, j + 1, n)
      } else if (j <= n && !("s" in OPT)) runs_script(cdir)
      else {
        # A shell reading its script from standard input.
        if (stage > 0) enqueue(feed, cdir)
        if (input != "") enqueue(input, cdir)
      }
      return
    }
    if (lname == "." || lname == "source") { runs_script(cdir); return }
    if (lname == "git") { analyze_git(a, i + 1, n, cdir, 0, depth); return }
    if (lname ~ /^git-./) {
      m = 1
      b[1] = substr(lname, 5)
      for (k = i + 1; k <= n; k++) b[++m] = a[k]
      analyze_git(b, 1, m, cdir, 0, depth)
      return
    }
    if (lname ~ /^kestrane(\.[cm]?js)?$/) {
      for (k = i + 1; k <= n; k++) if (a[k] == "baseline") refuse_baseline(cdir)
      return
    }
    if (lname == "cd" || lname == "pushd" || lname == "popd") {
      if (depth > 0) return
      j = options(a, i + 1, n, "", "", "")
      if (lname == "popd" || (j <= n && a[j] == "-")) dir = CWD
      else if (j > n) dir = HOME_DIR != "" ? HOME_DIR : CWD
      else dir = path_join(dir, a[j])
      return
    }
    if (lname == "export" || lname == "declare" || lname == "typeset" || lname == "local" || lname == "readonly") {
      for (k = i + 1; k <= n; k++) if (a[k] ~ /^[A-Za-z_][A-Za-z0-9_]*=/) assignment(a[k], cdir)
      return
    }
    if (lname in HARMLESS) return
    if (name in defined) { runs_script(cdir); return }
    if (index(w, "/")) runs_script(cdir)
    opaque(a, i, n, input, cdir)
    return
  }
}

function notice(a, n, input) {
  if (!SAW_GIT) SAW_GIT = mentions(a, 1, n, input, "git")
  if (!SAW_COMMIT) SAW_COMMIT = mentions(a, 1, n, input, "commit")
}

# The end of a simple command; `piped` when a pipe follows it.
function finish(piped,    k) {
  if (cn > 0 || input != "") {
    notice(cmd, cn, input)
    analyze(cmd, 1, cn, input, dir, 0)
    if (piped) {
      # What this stage hands to the next one: what an echo prints, roughly.
      feed = feed join(cmd, 2, cn) "\n" input
      for (k = 2; k <= cn; k++) feed_words[++feed_n] = cmd[k]
    }
  }
  cn = 0
  input = ""
  if (piped) stage++
  else {
    stage = 0
    feed = ""
    feed_n = 0
  }
}

# Walks the tokens of one script, starting in dir.
function walk(    i, type, text, sp, saved) {
  cn = 0; input = ""; stage = 0; feed = ""; feed_n = 0; sp = 0
  for (i = 1; i <= tok_n; i++) {
    type = tok_type[i]
    text = tok_text[i]
    if (type == "w") cmd[++cn] = text
    else if (type == "b") input = input text
    else if (type == "s") enqueue(text, dir)
    else if (text == "(" && cn == 1 && i < tok_n && tok_type[i + 1] == "o" && tok_text[i + 1] == ")") {
      # name() { ...; }: a function whose body is read as part of the line.
      defined[cmd[1]] = 1
      cn = 0
      i++
    } else {
      finish(text == "|")
      # A subshell's cd does not outlive it.
      if (text == "(") saved[++sp] = dir
      else if (text == ")" && sp > 0) dir = saved[sp--]
    }
  }
  finish(0)
}

END {
  RS = "\n"  # for the lines of `git config`
  CWD = ENVIRON["KESTRANE_CWD"]
  HOME_DIR = ENVIRON["HOME"]
  enqueue(line, CWD)
  for (q = 1; q <= nq; q++) {
    lex_reset()
    pos0 = Q_pos0[q]
    pos_n = Q_posn[q]
    for (k = 1; k <= pos_n; k++) pos[k] = Q_pos[q, k]
    lex(Q_text[q], 1, "")
    dir = Q_dir[q]
    walk()
  }
  if (SAW_GIT && SAW_COMMIT && RUNNER != "") gate(RUNNER)
}
