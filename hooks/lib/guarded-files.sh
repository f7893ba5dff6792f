# The files of a project's .kestrane directory that only a person changes: the configuration,
# the approved exceptions and the baseline. Sourced after common.sh, not run. POSIX sh.

# kestrane_realpath PATH: PATH with its symbolic links, "." and ".." resolved; fails when its
# directory does not exist.
kestrane_realpath() {
  real_path=$1
  real_hops=0
  while [ -L "$real_path" ] && [ "$real_hops" -lt 40 ]; do
    real_target=$(readlink -- "$real_path") || break
    case $real_target in
      /*) real_path=$real_target ;;
      *) real_path=${real_path%/*}/$real_target ;;
    esac
    real_hops=$((real_hops + 1))
  done
  real_dir=$(cd -P -- "${real_path%/*}/" 2>/dev/null && pwd -P) || return 1
  printf '%s/%s' "${real_dir%/}" "${real_path##*/}"
}

# kestrane_refuse_guarded_edit FILE: when FILE (an absolute path to an existing file) is one
# of the guarded files of a configured project, by any path or link, tells the agent to undo
# the edit and ends the hook with status 2. The projects looked at are those of the file's
# directory, of the directory its links lead to, and of the event's directory.
kestrane_refuse_guarded_edit() {
  guard_file=$1
  guard_real=$(kestrane_realpath "$guard_file") || guard_real=$guard_file
  guard_seen=
  for guard_dir in "${guard_file%/*}/" "${guard_real%/*}/" "$(kestrane_event_cwd)"; do
    kestrane_project "$guard_dir" || continue
    case $guard_seen in
      *"|$KESTRANE_TOP|"*) continue ;;
    esac
    guard_seen="$guard_seen|$KESTRANE_TOP|"
    for guard_name in config.toml suppressions.json baseline.json; do
      guard_path=$KESTRANE_TOP/.kestrane/$guard_name
      [ -e "$guard_path" ] || continue
      # -ef also catches a hard link; the real paths cover a test(1) without it.
      if [ "$guard_file" -ef "$guard_path" ] 2>/dev/null ||
        [ "$guard_real" = "$(kestrane_realpath "$guard_path")" ]; then
        echo "kestrane: .kestrane/$guard_name is changed only by a person. Undo your edit of $guard_file and ask the person to make the change." >&2
        exit 2
      fi
    done
  done
}
