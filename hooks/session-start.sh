#!/bin/sh
# Agent hook at session start (SessionStart): records which model drives the session, so
# that commits the gate blocks are counted against it. Writes
#   $HOME/.kestrane/sessions/<key>.json  {"model": ..., "sessionId": ..., "startedAt": ...}
# where <key> is the first 16 hex digits of the SHA-256 of the repository root's physical
# path; the gate reads it back when it records a blocked commit (a session counts for
# eight hours from startedAt). Only repositories with .kestrane/config.toml get one.
# Status 0 whatever happens: a session must never fail to start because of it. It says
# one thing, on standard error: that commits are not gated when git would not run the
# gate's pre-commit hook.
. "$(dirname -- "$0")/lib/common.sh"

kestrane_read_event
kestrane_project "$(kestrane_event_cwd)" || exit 0

# One line to the person when git would not run the gate here: no pre-commit hook where
# git looks for it (core.hooksPath, husky's .husky/_), or one without the gate's block.
hooks=$(git -C "$KESTRANE_TOP" rev-parse --git-path hooks 2>/dev/null)
if [ -n "$hooks" ]; then
  case $hooks in /*) ;; *) hooks=$KESTRANE_TOP/$hooks ;; esac
  case $hooks in */.husky/_) hooks=${hooks%/_} ;; esac
  if ! [ -x "$hooks/pre-commit" ] || ! grep -qF '# kestrane-hook v1 BEGIN' "$hooks/pre-commit" 2>/dev/null; then
    echo "kestrane: the git pre-commit hook is not active here ($hooks/pre-commit) — commits are not gated; run: kestrane doctor" >&2
  fi
fi

sha256() {
  if command -v sha256sum >/dev/null 2>&1; then sha256sum
  elif command -v shasum >/dev/null 2>&1; then shasum -a 256
  else openssl dgst -sha256 -r
  fi
}
key=$(printf '%s' "$KESTRANE_TOP" | sha256 2>/dev/null | cut -c1-16)
case $key in
  [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]) ;;
  *) exit 0 ;;
esac

# Raw field texts keep their JSON escapes, so they can be written back between quotes.
model=$(kestrane_field model raw)
[ -n "$model" ] || model=$(kestrane_field model.id raw)
session=$(kestrane_field session_id raw)
started=$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ 2>/dev/null)
case $started in
  *N*|"") started=$(date -u +%Y-%m-%dT%H:%M:%S.000Z) ;;
esac

json="{"
[ -n "$model" ] && json="$json\"model\": \"$model\", "
[ -n "$session" ] && json="$json\"sessionId\": \"$session\", "
json="$json\"startedAt\": \"$started\"}"

dir=${HOME:-/}/.kestrane/sessions
mkdir -p -- "$dir" 2>/dev/null || exit 0
tmp=$(mktemp "$dir/.$key.XXXXXX" 2>/dev/null) || exit 0
if printf '%s\n' "$json" >"$tmp" 2>/dev/null && mv -f -- "$tmp" "$dir/$key.json" 2>/dev/null; then
  exit 0
fi
rm -f -- "$tmp"
exit 0
