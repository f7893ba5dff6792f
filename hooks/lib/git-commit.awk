# Reads a shell command line on standard input and decides whether it runs `git commit`.
# When it does, prints the directory changes that lead to it, one per line, then "commit":
#   cd <dir>     a `cd` run earlier on the line
#   C <dir>      a `git -C <dir>` option of the commit itself
# and prints nothing otherwise. Words are split the way the shell splits them (quotes,
# backslashes, comments); commands are separated by ; & | ( ) and newlines. A line that
# only mentions the words (echo "git commit", grep commit) is not a commit.

function end_word() {
  if (inword) words[++nw] = word
  word = ""
  inword = 0
}

function end_command(    i, w, name, dirs) {
  end_word()
  if (nw == 0) return
  i = 1
  # Assignments, keywords and wrappers in front of the command itself.
  while (i <= nw) {
    w = words[i]
    if (w ~ /^[A-Za-z_][A-Za-z0-9_]*=/ || w == "!" || w == "{" || w == "if" || w == "then" || w == "else" ||
        w == "elif" || w == "do" || w == "while" || w == "until" || w == "time" || w == "command" ||
        w == "builtin" || w == "exec" || w == "nohup" || w == "sudo" || w == "env" || w == "nice") { i++; continue }
    if (i > 1 && (words[i - 1] == "env" || words[i - 1] == "sudo" || words[i - 1] == "nice") && w ~ /^-/) { i++; continue }
    break
  }
  if (i > nw) { nw = 0; return }
  name = words[i]
  sub(/.*\//, "", name)
  if ((name == "sh" || name == "bash" || name == "zsh" || name == "dash") && i < nw && words[i + 1] ~ /^-[a-z]*c[a-z]*$/) {
    # A shell running a script (an agent may send its command as ["bash", "-lc", "..."]):
    # the script is looked at after this line.
    script = ""
    for (i += 2; i <= nw; i++) script = script (script == "" ? "" : " ") words[i]
    queue[++queued] = script
  } else if (name == "cd") {
    for (i++; i <= nw && words[i] ~ /^-/ && words[i] != "-"; i++) ;
    if (i <= nw && words[i] != "-") moves = moves "cd " words[i] "\n"
    else if (i > nw) moves = moves "cd ~\n"
  } else if (name == "git") {
    dirs = ""
    for (i++; i <= nw && words[i] ~ /^-/; i++) {
      w = words[i]
      if (w == "-C" && i < nw) dirs = dirs "C " words[++i] "\n"
      else if ((w == "-c" || w == "--git-dir" || w == "--work-tree" || w == "--namespace" || w == "--config-env" ||
                w == "--super-prefix") && i < nw) i++
    }
    if (i <= nw && words[i] == "commit") {
      printf "%s%scommit\n", moves, dirs
      found = 1
      exit 0
    }
  }
  nw = 0
}

{ line = line $0 "\n" }

function scan(line,    n, p, c, quote) {
  n = length(line)
  quote = ""
  for (p = 1; p <= n; p++) {
    c = substr(line, p, 1)
    if (quote == "'") {
      if (c == "'") quote = ""
      else word = word c
      continue
    }
    if (quote == "\"") {
      if (c == "\"") quote = ""
      else if (c == "\\" && index("$`\"\\\n", substr(line, p + 1, 1)) > 0) word = word substr(line, ++p, 1)
      else word = word c
      continue
    }
    if (c == "'" || c == "\"") { quote = c; inword = 1; continue }
    if (c == "\\") { word = word substr(line, ++p, 1); inword = 1; continue }
    if (c == "#" && !inword) {
      while (p <= n && substr(line, p, 1) != "\n") p++
      end_command()
      continue
    }
    if (c == " " || c == "\t") { end_word(); continue }
    if (c == "\n" || c == ";" || c == "&" || c == "|" || c == "(" || c == ")" || c == "`") { end_command(); continue }
    word = word c
    inword = 1
  }
  end_command()
}

END {
  queue[queued = 1] = line
  # Nested shells are bounded so a pathological line cannot loop.
  for (q = 1; q <= queued && q <= 8; q++) scan(queue[q])
}
