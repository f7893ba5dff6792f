# Splits shell text into tokens the way the shell reads it: quotes removed, backslash-newlines
# joined, here-documents read, parameters expanded where their value is known. Functions
# only; the caller sets the inputs, calls lex(text, 1, "") and reads the tokens:
#   tok_n, tok_type[i], tok_text[i]
#     "w"  a word (a redirection's target is not one)
#     "o"  an operator: ; & && | || ( ) or a newline
#     "b"  text the command reads on standard input (a here-document or here-string)
#     "s"  the text of a command substitution: a script that runs where the word stands
#   var[name]       shell variables known so far (assignments on the line add to it)
#   pos_n, pos[k]   the positional parameters of the text (for `sh -c 'script' $0 $1 ...`)
#   HOME_DIR        the value of ~
# Any part of a word whose value cannot be known here (an unknown variable, the output of a
# command substitution) reads as UNKNOWN.

BEGIN {
  UNKNOWN = "\001"
  PLAIN_STOP = " \t\n;&|()<>\\'\"$`"
  DQUOTE_STOP = "\\\"$`"
  HEX = "0123456789abcdef"
}

function emit(type, text) {
  if (DRY) return
  tok_type[++tok_n] = type
  tok_text[tok_n] = text
}

function word_end(    name) {
  if (!WI) return
  if (RD == "hd" || RD == "hd-") {
    HN[LVL]++
    HD_DELIM[LVL, HN[LVL]] = W
    HD_STRIP[LVL, HN[LVL]] = RD == "hd-"
    HD_QUOTED[LVL, HN[LVL]] = WQ
    emit("b", "")
    HD_TOK[LVL, HN[LVL]] = tok_n
  } else if (RD == "hs") {
    emit("b", W "\n")
  } else if (RD == "") {
    emit("w", W)
    if ((CS || EX) && W ~ /^[A-Za-z_][A-Za-z0-9_]*=/) {
      if (!DRY) {
        name = substr(W, 1, index(W, "=") - 1)
        var[name] = substr(W, index(W, "=") + 1)
      }
    } else if (CS && (W == "export" || W == "declare" || W == "typeset" || W == "local" || W == "readonly")) {
      EX = 1
      CS = 0
    } else CS = 0
  }
  W = ""
  WI = 0
  WQ = 0
  RD = ""
}

function op(o) {
  word_end()
  emit("o", o)
  CS = 1
  EX = 0
}

# Reads t from position p to its end or, with stop ")", to the parenthesis that closes a
# command substitution. Returns the position of that parenthesis, or one past the end.
function lex(t, p, stop,    n, c, s, nest) {
  n = length(t)
  nest = 0
  for (; p <= n; p++) {
    c = substr(t, p, 1)
    if (c == " " || c == "\t") { word_end(); continue }
    if (c == "\n") { op("\n"); p = heredocs(t, p); continue }
    if (c == ";") {
      if (substr(t, p + 1, 1) == ";") p++
      op(";")
      continue
    }
    if (c == "&") {
      s = substr(t, p + 1, 1)
      if (s == "&") { p++; op("&&"); continue }
      if (s == ">") {
        word_end()
        p++
        if (substr(t, p + 1, 1) == ">") p++
        RD = "r"
        continue
      }
      op("&")
      continue
    }
    if (c == "|") {
      s = substr(t, p + 1, 1)
      if (s == "|") { p++; op("||"); continue }
      if (s == "&") p++
      op("|")
      continue
    }
    if (c == "(") { nest++; op("("); continue }
    if (c == ")") {
      if (stop == ")" && nest == 0) { word_end(); return p }
      if (nest > 0) nest--
      op(")")
      continue
    }
    if (c == "<" || c == ">") { p = redirection(t, p); continue }
    if (c == "#" && !WI) {
      while (p < n && substr(t, p + 1, 1) != "\n") p++
      continue
    }
    p = word_part(t, p)
  }
  word_end()
  return n + 1
}

# One piece of a word outside quotes; returns the position of its last character.
function word_part(t, p,    n, c, q, s) {
  n = length(t)
  c = substr(t, p, 1)
  if (c == "\\") {
    if (p == n) return p
    s = substr(t, p + 1, 1)
    if (s != "\n") { W = W s; WI = 1; WQ = 1 }
    return p + 1
  }
  if (c == "'") {
    WI = 1
    WQ = 1
    for (q = p + 1; q <= n && substr(t, q, 1) != "'"; q++) ;
    W = W substr(t, p + 1, q - p - 1)
    return q
  }
  if (c == "\"") { WI = 1; WQ = 1; return dquote(t, p + 1, "\"") }
  if (c == "$") return dollar(t, p, 0)
  if (c == "`") return backtick(t, p)
  if (c == "~" && !WI) {
    s = substr(t, p + 1, 1)
    if (s == "/" || s == "" || index(PLAIN_STOP, s)) { W = HOME_DIR; WI = 1; return p }
  }
  for (q = p; q < n && index(PLAIN_STOP, substr(t, q + 1, 1)) == 0; q++) ;
  W = W substr(t, p, q - p + 1)
  WI = 1
  return q
}

# The inside of double quotes from p up to the closing quote `term`; with term "" the whole
# text reads that way (the body of a here-document whose delimiter is not quoted).
function dquote(t, p, term,    n, c, s, q) {
  n = length(t)
  for (; p <= n; p++) {
    c = substr(t, p, 1)
    if (c == term) return p
    if (c == "\\" && p < n) {
      s = substr(t, p + 1, 1)
      if (s == "\n") { p++; continue }
      if (s == "$" || s == "`" || s == "\\" || (s == "\"" && term == "\"")) { W = W s; p++; continue }
      W = W c
      continue
    }
    if (c == "$") { p = dollar(t, p, 1); continue }
    if (c == "`") { p = backtick(t, p); continue }
    for (q = p; q < n && index(DQUOTE_STOP, substr(t, q + 1, 1)) == 0; q++) ;
    W = W substr(t, p, q - p + 1)
    p = q
  }
  return n
}

# An expansion starting with the "$" at p; returns the position of its last character.
function dollar(t, p, quoted,    n, c, q, e, depth, body, ch) {
  n = length(t)
  c = substr(t, p + 1, 1)
  if (c == "(") {
    e = subst_end(t, p + 2)
    emit("s", substr(t, p + 2, e - p - 2))
    value(UNKNOWN, 1)
    return e
  }
  if (c == "{") {
    depth = 1
    for (q = p + 2; q <= n; q++) {
      ch = substr(t, q, 1)
      if (ch == "\\") q++
      else if (ch == "{") depth++
      else if (ch == "}" && --depth == 0) break
    }
    body = substr(t, p + 2, q - p - 2)
    if (body ~ /^[A-Za-z_][A-Za-z0-9_]*$/) value(variable(body), quoted)
    else if (body ~ /^[0-9]+$/) value(positional(body + 0), quoted)
    else if (body == "@" || body == "*") positionals(quoted && body == "@", quoted)
    else value(UNKNOWN, 1)
    return q
  }
  if (c ~ /^[A-Za-z_]$/) {
    for (q = p + 1; q < n && substr(t, q + 1, 1) ~ /^[A-Za-z0-9_]$/; q++) ;
    value(variable(substr(t, p + 1, q - p)), quoted)
    return q
  }
  if (c ~ /^[0-9]$/) { value(positional(c + 0), quoted); return p + 1 }
  if (c == "@" || c == "*") { positionals(quoted && c == "@", quoted); return p + 1 }
  if (c == "#" || c == "?" || c == "$" || c == "!" || c == "-") { value(UNKNOWN, 1); return p + 1 }
  if (c == "'" && !quoted) return ansi_c(t, p + 2)
  if (c == "\"" && !quoted) { WI = 1; WQ = 1; return dquote(t, p + 2, "\"") }
  W = W "$"
  WI = 1
  return p
}

function variable(name) {
  if (name in var) return var[name]
  if (name == "HOME") return HOME_DIR
  return UNKNOWN
}

function positional(k) {
  if (k == 0) return pos0
  return k <= pos_n ? pos[k] : ""
}

# "$@" gives one word per parameter; $@ and $* unquoted are split like any value.
function positionals(separate, quoted,    k, all) {
  if (separate) {
    for (k = 1; k <= pos_n; k++) {
      if (k > 1) word_end()
      W = W pos[k]
      WI = 1
    }
    return
  }
  all = ""
  for (k = 1; k <= pos_n; k++) all = all (k > 1 ? " " : "") pos[k]
  value(all, quoted)
}

# Adds an expanded value to the word; outside quotes the value is split at blanks.
function value(v, quoted,    parts, m, k, first, last) {
  if (quoted) { W = W v; WI = 1; return }
  if (v == "") return
  m = split(v, parts, /[ \t\n]+/)
  first = parts[1] == "" ? 2 : 1
  last = m > 0 && parts[m] == "" ? m - 1 : m
  if (v ~ /^[ \t\n]/) word_end()
  for (k = first; k <= last; k++) {
    if (k > first) word_end()
    W = W parts[k]
    WI = 1
  }
  if (v ~ /[ \t\n]$/) word_end()
}

# $'...': the quoted text with its backslash escapes decoded.
function ansi_c(t, p,    n, c, s, v, k) {
  n = length(t)
  WI = 1
  WQ = 1
  for (; p <= n; p++) {
    c = substr(t, p, 1)
    if (c == "'") return p
    if (c != "\\" || p == n) { W = W c; continue }
    s = substr(t, ++p, 1)
    if (s == "n") W = W "\n"
    else if (s == "t") W = W "\t"
    else if (s == "r") W = W "\r"
    else if (s == "e" || s == "E") W = W "\033"
    else if (s == "x") {
      v = 0
      for (k = 0; k < 2 && p < n && index(HEX, tolower(substr(t, p + 1, 1))) > 0; k++)
        v = v * 16 + index(HEX, tolower(substr(t, ++p, 1))) - 1
      if (v > 0) W = W sprintf("%c", v)
    } else if (s ~ /^[0-7]$/) {
      v = s + 0
      for (k = 1; k < 3 && p < n && substr(t, p + 1, 1) ~ /^[0-7]$/; k++) v = v * 8 + substr(t, ++p, 1)
      if (v > 0) W = W sprintf("%c", v)
    } else W = W s
  }
  return n
}

# `...`: the script between the backquotes, with its escapes undone.
function backtick(t, p,    n, q, c, s, body) {
  n = length(t)
  body = ""
  for (q = p + 1; q <= n; q++) {
    c = substr(t, q, 1)
    if (c == "`") break
    if (c == "\\" && q < n) {
      s = substr(t, q + 1, 1)
      if (s == "`" || s == "\\" || s == "$") { body = body s; q++; continue }
    }
    body = body c
  }
  emit("s", body)
  value(UNKNOWN, 1)
  return q
}

# Where the command substitution starting at p ends: the text is read with the same rules
# (quotes, nested substitutions, here-documents) without producing tokens.
function subst_end(t, p,    sW, sWI, sWQ, sRD, sCS, sEX, sDRY, e) {
  # awk's own stack is small: deeper substitutions are measured by counting parentheses.
  if (LVL >= 6) return paren_end(t, p)
  sW = W; sWI = WI; sWQ = WQ; sRD = RD; sCS = CS; sEX = EX; sDRY = DRY
  W = ""; WI = 0; WQ = 0; RD = ""; CS = 1; EX = 0; DRY = 1
  HN[++LVL] = 0
  e = lex(t, p, ")")
  LVL--
  W = sW; WI = sWI; WQ = sWQ; RD = sRD; CS = sCS; EX = sEX; DRY = sDRY
  return e
}

# The parenthesis closing the one before p, counting those outside quotes.
function paren_end(t, p,    n, c, depth, quote) {
  n = length(t)
  depth = 0
  quote = ""
  for (; p <= n; p++) {
    c = substr(t, p, 1)
    if (c == "\\" && quote != "'") p++
    else if (quote != "") { if (c == quote) quote = "" }
    else if (c == "'" || c == "\"") quote = c
    else if (c == "(") depth++
    else if (c == ")" && depth-- == 0) return p
  }
  return p
}

# A redirection operator at p; its target word is read next and kept out of the arguments.
function redirection(t, p,    c, s, e) {
  c = substr(t, p, 1)
  if (WI && !WQ && W ~ /^[0-9]+$/) { W = ""; WI = 0 }
  else word_end()
  s = substr(t, p + 1, 1)
  if (s == "(") {
    # <(cmd) and >(cmd) run cmd; the word is a file name that is not known here.
    e = subst_end(t, p + 2)
    emit("s", substr(t, p + 2, e - p - 2))
    value(UNKNOWN, 1)
    return e
  }
  if (c == "<" && s == "<") {
    s = substr(t, p + 2, 1)
    if (s == "<") { RD = "hs"; return p + 2 }
    if (s == "-") { RD = "hd-"; return p + 2 }
    RD = "hd"
    return p + 1
  }
  if (s == ">" || s == "&" || s == "|" || (c == "<" && s == ">")) p++
  RD = "r"
  return p
}

# After the newline at p, the bodies of the here-documents opened on that line. Returns the
# position of the last character read.
function heredocs(t, p,    n, k, q, e, line, start, end, sW, sWI) {
  if (HN[LVL] == 0) return p
  n = length(t)
  q = p + 1
  for (k = 1; k <= HN[LVL]; k++) {
    start = end = q
    while (q <= n) {
      for (e = q; e <= n && substr(t, e, 1) != "\n"; e++) ;
      line = substr(t, q, e - q)
      if (HD_STRIP[LVL, k]) sub(/^\t+/, "", line)
      q = e + 1
      if (line == HD_DELIM[LVL, k]) break
      end = q
    }
    if (!DRY) {
      line = substr(t, start, end - start)
      if (!HD_QUOTED[LVL, k]) {
        # An unquoted delimiter leaves expansions and command substitutions active.
        sW = W; sWI = WI
        W = ""
        dquote(line, 1, "")
        line = W
        W = sW; WI = sWI
      }
      tok_text[HD_TOK[LVL, k]] = line
    }
  }
  HN[LVL] = 0
  return q - 1
}

# Resets the reader before a new text.
function lex_reset() {
  tok_n = 0
  W = ""; WI = 0; WQ = 0; RD = ""; CS = 1; EX = 0; DRY = 0
  LVL = 0
  HN[0] = 0
}
