# shell_quote(s): s as one single-quoted shell word. Shared by the awk programs of the
# hooks, which load this file with a second -f.
function shell_quote(s,    out, k) {
  out = ""
  while ((k = index(s, "'")) > 0) {
    out = out substr(s, 1, k - 1) "'\\''"
    s = substr(s, k + 1)
  }
  return "'" out s "'"
}
