#!/bin/sh
# Agent hook before a shell command (PreToolUse, matcher Bash): when the command runs
# `git commit` in a repository with .kestrane/config.toml, gates the staged files first.
# A blocked gate refuses the command (status 2) and the report goes back to the model.
# This also covers `git commit --no-verify`, which skips the git hook.
. "$(dirname -- "$0")/lib/common.sh"

kestrane_read_event
# Most shell commands are not commits; leave before parsing anything.
case $KESTRANE_EVENT in
  *commit*) ;;
  *) exit 0 ;;
esac
command=$(kestrane_field tool_input.command)
[ -n "$command" ] || exit 0
moves=$(printf '%s\n' "$command" | LC_ALL=C awk -f "$KESTRANE_HOOKS_DIR/lib/git-commit.awk")
[ -n "$moves" ] || exit 0

# Follow the `cd`s and `git -C`s that lead to the commit.
dir=$(kestrane_event_cwd)
newline='
'
rest=$moves$newline
while [ -n "$rest" ]; do
  line=${rest%%"$newline"*}
  rest=${rest#*"$newline"}
  case $line in
    "cd "*) target=${line#cd } ;;
    "C "*) target=${line#C } ;;
    *) continue ;;
  esac
  case $target in
    "~") dir=${HOME:-/} ;;
    "~/"*) dir=${HOME:-/}/${target#"~/"} ;;
    /*) dir=$target ;;
    *) dir=$dir/$target ;;
  esac
done
kestrane_project "$dir" || exit 0

kestrane_gate --staged --config "$KESTRANE_TOP/.kestrane/config.toml"
