#!/bin/sh
# Agent hook at session start (SessionStart): `kestrane hook session-start` records the
# session's model for the incident log and the commit the session starts at, and says when
# git would not run the gate's pre-commit hook. Status 0 whatever happens.
. "${0%/*}/lib/run.sh"
kestrane_hook session-start
