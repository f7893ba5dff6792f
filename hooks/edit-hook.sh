#!/bin/sh
# Agent hook after an edit (PostToolUse, matcher Edit|Write): gates the edited file when
# its repository has .kestrane/config.toml. A violation is reported on standard error
# with status 2, which the agent feeds back to the model while the edit is fresh. An edit
# of the gate's own settings (configuration, suppressions, baseline) is reported the same
# way, with the instruction to undo it: those files are the person's.
. "$(dirname -- "$0")/lib/common.sh"
. "$KESTRANE_HOOKS_DIR/lib/guarded-files.sh"

kestrane_read_event
file=$(kestrane_field tool_input.file_path)
[ -n "$file" ] || file=$(kestrane_field tool_input.path)
[ -n "$file" ] || exit 0
case $file in
  /*) ;;
  *) file=$(kestrane_event_cwd)/$file ;;
esac
[ -f "$file" ] || exit 0
kestrane_refuse_guarded_edit "$file"

dir=$(cd -- "$(dirname -- "$file")" 2>/dev/null && pwd -P) || exit 0
kestrane_project "$dir" || exit 0

# The gate takes the path relative to the repository root.
case $dir/ in
  "$KESTRANE_TOP"/*) ;;
  *) exit 0 ;;
esac
relative=${dir#"$KESTRANE_TOP"}
relative=${relative#/}
name=$(basename -- "$file")
relative=${relative:+$relative/}$name

kestrane_gate --file "$relative" --config "$KESTRANE_TOP/.kestrane/config.toml"
