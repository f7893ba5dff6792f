#!/usr/bin/env bash
# Build a Release binary (no sanitizers, no tests) in build-bench/ and run the
# comparison. Set KESTRANE_BIN to measure another binary instead; any arguments are
# passed on to compare.py (see `bench/compare.py --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${KESTRANE_BIN:-}" ]]; then
  # GCC 12 reports a false -Wrestrict inside std::string at -O3; it must not stop a
  # measuring build.
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF \
        -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
  ninja -C build-bench kestrane >/dev/null
  export KESTRANE_BIN="$PWD/build-bench/kestrane"
fi
exec python3 bench/compare.py "$@"
