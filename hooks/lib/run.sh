# Shared by the agent hook scripts; sourced, not run. POSIX sh; no process starts before
# the binary itself.
#
# kestrane_hook EVENT runs `kestrane hook EVENT` on the script's standard input (the
# agent's event) and ends with its status: 0 lets the call through, 2 blocks it with the
# message on standard error (fed back to the model), 1 is shown to the person. The
# binary is the project's own copy (its platform package, then node_modules/.bin), then
# $KESTRANE_BIN, kestrane on the PATH, the binary beside the scripts (npm's platform
# package, a build of the checkout, an installed prefix), and last node with the tool
# root's launcher. A binary that crashes blocks: a hook that cannot run is no
# pass. With no binary at all, a project that has .kestrane/config.toml is refused.

kestrane_hook() {
  kestrane_event=$1
  case $0 in
    */*) kestrane_root=${0%/*} ;;
    *) kestrane_root=. ;;
  esac
  case $kestrane_root in
    */*) kestrane_root=${kestrane_root%/*} ;;
    *) kestrane_root=$kestrane_root/.. ;;
  esac
  # The project: the nearest directory up from the agent's that has the configuration.
  kestrane_project=
  kestrane_dir=${CLAUDE_PROJECT_DIR:-$PWD}
  while [ -n "$kestrane_dir" ]; do
    if [ -f "$kestrane_dir/.kestrane/config.toml" ]; then
      kestrane_project=$kestrane_dir
      break
    fi
    case $kestrane_dir in
      */*) kestrane_dir=${kestrane_dir%/*} ;;
      *) kestrane_dir= ;;
    esac
  done
  set --
  if [ -n "$kestrane_project" ]; then
    for kestrane_bin in "$kestrane_project"/node_modules/@kestrane/*/bin/kestrane \
      "$kestrane_project/node_modules/.bin/kestrane"; do
      if [ -f "$kestrane_bin" ] && [ -x "$kestrane_bin" ]; then
        set -- "$kestrane_bin"
        break
      fi
    done
  fi
  if [ $# -eq 0 ] && [ -n "${KESTRANE_BIN:-}" ] && [ -x "$KESTRANE_BIN" ]; then set -- "$KESTRANE_BIN"; fi
  if [ $# -eq 0 ] && kestrane_bin=$(command -v kestrane 2>/dev/null); then set -- "$kestrane_bin"; fi
  if [ $# -eq 0 ]; then
    # Beside these scripts: an npm install's platform package, a build of the checkout,
    # an installed prefix's bin.
    kestrane_prefix=$kestrane_root/build
    case $kestrane_root in */share/kestrane) kestrane_prefix=$kestrane_root/../../bin ;; esac
    for kestrane_bin in "$kestrane_root"/../@kestrane/*/bin/kestrane "$kestrane_root/build/release/kestrane" \
      "$kestrane_root/build/test/kestrane" "$kestrane_prefix/kestrane"; do
      if [ -f "$kestrane_bin" ] && [ -x "$kestrane_bin" ]; then
        set -- "$kestrane_bin"
        break
      fi
    done
  fi
  if [ $# -eq 0 ] && [ -f "$kestrane_root/bin/kestrane" ] && command -v node >/dev/null 2>&1; then
    set -- node "$kestrane_root/bin/kestrane"
  fi
  if [ $# -eq 0 ]; then
    [ -z "$kestrane_project" ] && exit 0
    echo "kestrane: no kestrane binary found (node_modules/.bin/kestrane, \$KESTRANE_BIN, PATH, $kestrane_root) — the agent hook cannot check this repository; blocked until kestrane is installed: tell the person" >&2
    exit 2
  fi
  "$@" hook "$kestrane_event"
  kestrane_status=$?
  case $kestrane_status in
    0 | 1 | 2) exit "$kestrane_status" ;;
  esac
  echo "kestrane: gate failed (status $kestrane_status) — blocked until it runs cleanly; tell the person" >&2
  exit 2
}
