#!/bin/sh
set -e
exec node scripts/check.js "$@"
