# Prints one string field of the JSON document on standard input, without a trailing
# newline, and nothing when the field is absent or not a string.
#   -v path=tool_input.file_path   members from the root, joined by "."
#   -v raw=1                       print the string as written (still JSON-escaped)
# An array of strings at the path prints its elements joined by single spaces (some
# agents send a shell command as an argument vector); with -v argv=1 each element is
# quoted for the shell first, so the line splits back into the same vector.
#
# The document is split at double quotes, so long string values (file contents in a
# tool response) cost one pass instead of a character loop; a piece that ends in an
# odd number of backslashes ends at an escaped quote and continues in the next piece.

function odd_backslashes(piece,    n, i) {
  n = 0
  for (i = length(piece); i > 0 && substr(piece, i, 1) == "\\"; i--) n++
  return n % 2
}

function hexval(h,    i, c, v) {
  v = 0
  for (i = 1; i <= length(h); i++) {
    c = index("0123456789abcdef", tolower(substr(h, i, 1)))
    if (c == 0) return -1
    v = v * 16 + c - 1
  }
  return v
}

function utf8(cp) {
  if (cp <= 0) return ""
  if (cp < 128) return sprintf("%c", cp)
  if (cp < 2048) return sprintf("%c%c", 192 + int(cp / 64), 128 + cp % 64)
  if (cp < 65536) return sprintf("%c%c%c", 224 + int(cp / 4096), 128 + int(cp / 64) % 64, 128 + cp % 64)
  return sprintf("%c%c%c%c", 240 + int(cp / 262144), 128 + int(cp / 4096) % 64, 128 + int(cp / 64) % 64, 128 + cp % 64)
}

function decode(text,    out, i, n, c, e, cp, lo) {
  if (index(text, "\\") == 0) return text
  out = ""
  n = length(text)
  for (i = 1; i <= n; i++) {
    c = substr(text, i, 1)
    if (c != "\\") { out = out c; continue }
    e = substr(text, ++i, 1)
    if (e == "n") out = out "\n"
    else if (e == "t") out = out "\t"
    else if (e == "r") out = out "\r"
    else if (e == "b") out = out "\b"
    else if (e == "f") out = out "\f"
    else if (e == "u") {
      cp = hexval(substr(text, i + 1, 4))
      i += 4
      if (cp >= 55296 && cp < 56320 && substr(text, i + 1, 2) == "\\u") {
        lo = hexval(substr(text, i + 3, 4))
        if (lo >= 56320 && lo < 57344) {
          cp = 65536 + (cp - 55296) * 1024 + (lo - 56320)
          i += 6
        }
      }
      if (cp >= 55296 && cp < 57344) cp = 65533
      out = out utf8(cp)
    } else out = out e
  }
  return out
}

# Where the parser stands is kept per depth as flags, never as a path string: a path
# string per depth costs memory quadratic in the nesting of the document.
#   on[d]    the container at depth d lies on the wanted path (its path is the first
#            d-1 members of it)
#   whole[d] the container at depth d is the wanted value itself (an array of strings)

# Whether the value about to start in the container at depth d is the wanted one.
function at_want(d) {
  return type[d] == "o" && on[d] && d == m && key[d] == comp[m]
}

function structural(text,    i, n, c, up) {
  n = length(text)
  for (i = 1; i <= n; i++) {
    c = substr(text, i, 1)
    if (c == "{" || c == "[") {
      up = depth
      depth++
      type[depth] = c == "{" ? "o" : "a"
      on[depth] = up == 0 || (type[up] == "o" && on[up] && up <= m && key[up] == comp[up])
      whole[depth] = on[depth] && up == m
      expect_key[depth] = 1
      key[depth] = ""
      if (type[depth] == "a" && whole[depth]) { collecting = 1; joined = ""; count = 0 }
    } else if (c == "}" || c == "]") {
      if (collecting && type[depth] == "a" && whole[depth]) { finish(joined); }
      if (depth > 0) depth--
    } else if (c == ":") {
      expect_key[depth] = 0
    } else if (c == ",") {
      expect_key[depth] = 1
    }
  }
}

function finish(value) {
  printf "%s", value
  done = 1
  exit 0
}

# Whether the string starting now is a key on the wanted path or the wanted value.
function wanted() {
  if (depth == 0) return 0
  if (type[depth] == "o") return expect_key[depth] ? on[depth] : at_want(depth)
  return collecting && whole[depth]
}

function string_token(text,    p) {
  if (depth == 0) return
  if (type[depth] == "o" && expect_key[depth]) {
    key[depth] = decode(text)
    return
  }
  if (at_want(depth)) finish(raw ? text : decode(text))
  if (collecting && type[depth] == "a" && whole[depth]) {
    p = raw ? text : decode(text)
    if (argv) p = shell_quote(p)
    joined = count++ ? joined " " p : p
  }
}

# The whole document is one record (a control character never stands raw in JSON): joining
# lines one by one costs n^2 on a long file content.
BEGIN { RS = "\001" }
{ doc = doc $0 }

END {
  if (done) exit 0
  m = split(path, comp, ".")
  depth = 0
  # Raw newlines are only ever blanks between tokens; some awks also split at them.
  gsub(/\n/, " ", doc)
  n = split(doc, piece, "\"")
  k = 1
  while (k <= n) {
    structural(piece[k])
    if (++k > n) break
    if (wanted()) {
      text = piece[k]
      while (odd_backslashes(piece[k]) && k < n) text = text "\"" piece[++k]
      k++
      string_token(text)
    } else {
      # A value nobody asked for: skip its pieces without joining them.
      while (odd_backslashes(piece[k]) && k < n) k++
      k++
    }
  }
}
