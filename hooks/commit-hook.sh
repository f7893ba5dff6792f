#!/bin/sh
# Agent hook before a shell command (PreToolUse, matcher Bash). In a repository with
# .kestrane/config.toml it
#   - refuses a line that switches the git hooks off (--no-verify, `git commit -n`,
#     core.hooksPath, HUSKY=0, LEFTHOOK=0) or runs `kestrane baseline`: exceptions and
#     baseline updates are the person's to make;
#   - gates the staged files first when the line runs `git commit`.
# A refusal or a blocked gate exits 2 and the message goes back to the model. The reading
# of the line is in lib/shell-words.awk and lib/git-commit.awk.
. "$(dirname -- "$0")/lib/common.sh"

kestrane_read_event
# Most shell commands concern neither git nor the gate: leave before parsing anything.
# Quotes, backslashes and expansions can spell a word in pieces, so lines with them are read.
case $KESTRANE_EVENT in
  *[Gg][Ii][Tt]*|*[Cc][Oo][Mm][Mm][Ii][Tt]*|*[Kk][Ee][Ss][Tt][Rr][Aa][Nn][Ee]*|*HUSKY*|*LEFTHOOK*) ;;
  *\\*|*\'*|*\$*|*\`*) ;;
  *) exit 0 ;;
esac
command=$(kestrane_field tool_input.command argv)
case $command in
  *[Gg][Ii][Tt]*|*[Cc][Oo][Mm][Mm][Ii][Tt]*|*[Kk][Ee][Ss][Tt][Rr][Aa][Nn][Ee]*|*HUSKY*|*LEFTHOOK*) ;;
  *\\*|*\'*|*\"*|*\$*|*\`*) ;;
  *) exit 0 ;;
esac

cwd=$(kestrane_event_cwd)
tab=$(printf '\t')
# A line the reader chokes on is gated as a commit rather than let through.
verdicts=$(printf '%s\n' "$command" |
  KESTRANE_CWD=$cwd LC_ALL=C awk -f "$KESTRANE_HOOKS_DIR/lib/shell-quote.awk" -f "$KESTRANE_HOOKS_DIR/lib/shell-words.awk" \
    -f "$KESTRANE_HOOKS_DIR/lib/git-commit.awk") ||
  verdicts="G$tab$cwd"
[ -n "$verdicts" ] || exit 0

# A directory the line could not really reach (missing, too long) is the event's own.
reached() {
  if [ -d "$1" ]; then printf '%s' "$1"; else printf '%s' "$cwd"; fi
}

while IFS= read -r verdict; do
  case $verdict in
    "R$tab"*)
      rest=${verdict#R"$tab"}
      dir=$(reached "${rest%%"$tab"*}")
      if kestrane_project "$dir" || kestrane_project "$cwd"; then
        printf '%s\n' "${rest#*"$tab"}" >&2
        exit 2
      fi
      ;;
  esac
done <<EOF
$verdicts
EOF

while IFS= read -r verdict; do
  case $verdict in
    "G$tab"*)
      dir=$(reached "${verdict#G"$tab"}")
      if kestrane_project "$dir"; then
        kestrane_gate --staged --config "$KESTRANE_TOP/.kestrane/config.toml"
      fi
      ;;
  esac
done <<EOF
$verdicts
EOF
exit 0
