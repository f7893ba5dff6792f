#!/bin/sh
# Agent hook at the end of the agent's turn (Stop): `kestrane hook stop` runs the gate over
# everything committed since the session started, as CI runs it over a branch, so commits
# made around the git hook are reported before the agent hands back.
. "${0%/*}/lib/run.sh"
kestrane_hook stop
