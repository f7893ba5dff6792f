#!/bin/sh
# Agent hook before a shell command (PreToolUse, matcher Bash). In a repository with
# .kestrane/config.toml, `kestrane hook commit` refuses a line that switches the git hooks
# off or runs `kestrane baseline`, refuses a `git commit` that stages the gate's own files,
# and gates the staged files first when the line commits.
. "${0%/*}/lib/run.sh"
kestrane_hook commit
