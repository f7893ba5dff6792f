#!/bin/sh
# Agent hook after an edit (PostToolUse, matcher Edit|Write): `kestrane hook edit` refuses
# an edit of the files a person keeps (.kestrane configuration, suppressions, baseline) and
# gates the edited file; the report goes back to the model while the edit is fresh.
. "${0%/*}/lib/run.sh"
kestrane_hook edit
