# Shared by the agent hook scripts; sourced, not run. POSIX sh.
#
# The agents run a hook with the event as one JSON object on standard input and read its
# exit status: 0 lets the tool call through silently, 2 blocks it (PreToolUse) or tells
# the model about the problem (PostToolUse), with standard error fed back to the model.
# Any other status is shown to the person only. Nothing here writes to standard output:
# some agents take it as data.

KESTRANE_HOOKS_DIR=$(cd -- "$(dirname -- "$0")" 2>/dev/null && pwd -P) || exit 0
KESTRANE_TOOL_ROOT=$(dirname -- "$KESTRANE_HOOKS_DIR")

# The whole event, read once.
kestrane_read_event() {
  KESTRANE_EVENT=$(cat) || KESTRANE_EVENT=
}

# kestrane_field PATH [raw|argv]: one string member of the event ("tool_input.file_path");
# empty when absent. With "raw" the text keeps its JSON escapes; with "argv" an array of
# strings (a command sent as an argument vector) comes back as a shell line that quotes
# each element.
kestrane_field() {
  case ${2:-} in
    raw) set -- "$1" 1 "" ;;
    argv) set -- "$1" "" 1 ;;
    *) set -- "$1" "" "" ;;
  esac
  printf '%s\n' "$KESTRANE_EVENT" |
    LC_ALL=C awk -v path="$1" -v raw="$2" -v argv="$3" -f "$KESTRANE_HOOKS_DIR/lib/shell-quote.awk" \
      -f "$KESTRANE_HOOKS_DIR/lib/json-field.awk"
}

# The directory the agent works in.
kestrane_event_cwd() {
  cwd=$(kestrane_field cwd)
  [ -n "$cwd" ] || cwd=${CLAUDE_PROJECT_DIR:-$PWD}
  printf '%s' "$cwd"
}

# kestrane_project DIR: sets KESTRANE_TOP to the repository's top level (physical path)
# when DIR lies in a repository that has .kestrane/config.toml; fails otherwise.
kestrane_project() {
  [ -d "$1" ] || return 1
  KESTRANE_TOP=$(git -C "$1" rev-parse --show-toplevel 2>/dev/null) || return 1
  [ -n "$KESTRANE_TOP" ] || return 1
  KESTRANE_TOP=$(cd -- "$KESTRANE_TOP" 2>/dev/null && pwd -P) || return 1
  [ -f "$KESTRANE_TOP/.kestrane/config.toml" ]
}

# kestrane_gate ARGS...: runs the gate in $KESTRANE_TOP and ends the hook: a blocked run
# exits 2 with the report on standard error; a clean run exits 0 silently. When the gate
# cannot give a verdict (configuration error, missing binary, usage error) the message
# goes to the person (status 1) and the agent is not stopped; the git hook still guards
# the commit. A gate that crashes or is killed blocks (status 2), like the git hook.
kestrane_gate() {
  if [ -n "${KESTRANE_BIN:-}" ] && [ -x "$KESTRANE_BIN" ]; then
    set -- "$KESTRANE_BIN" "$@"
  elif [ -f "$KESTRANE_TOOL_ROOT/bin/kestrane" ] && command -v node >/dev/null 2>&1; then
    set -- node "$KESTRANE_TOOL_ROOT/bin/kestrane" "$@"
  else
    echo "kestrane: engine missing at $KESTRANE_TOOL_ROOT/bin/kestrane (or node not found) — gate SKIPPED" >&2
    exit 1
  fi
  report=$(cd -- "$KESTRANE_TOP" && "$@" 2>&1 >/dev/null </dev/null)
  status=$?
  # The model reads the report as plain text: drop the terminal colours.
  esc=$(printf '\033')
  report=$(printf '%s\n' "$report" | sed "s/$esc\[[0-9;]*m//g")
  case $status in
    0) exit 0 ;;
    1)
      printf '%s\n' "$report" >&2
      case $report in
        *"╔═ KESTRANE"*) exit 2 ;;
      esac
      exit 1
      ;;
    2)
      # A usage error is ours to fix, not the agent's: shown to the person.
      printf '%s\n' "$report" >&2
      echo "kestrane: gate ended with status 2 — not blocking" >&2
      exit 1
      ;;
    *)
      # A crash, a signal or an internal fault is no verdict: never read it as a pass.
      printf '%s\n' "$report" >&2
      echo "kestrane: gate failed (status $status) — blocked until it runs cleanly; tell the person" >&2
      exit 2
      ;;
  esac
}
