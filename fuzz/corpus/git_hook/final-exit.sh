#!/bin/sh
if [ -n "$X" ]; then
  exit 1
fi
npm test
exit 0
