#!/bin/sh
cat <<EOF
exit 0
EOF
case "$1" in
  a) exit 2 ;;
esac
