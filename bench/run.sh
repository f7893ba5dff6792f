#!/usr/bin/env bash
# Build a Release binary (no sanitizers, no tests) and the micro benchmarks in
# build-bench/, then measure. Set KESTRANE_BIN to measure another binary instead.
#
#   bench/run.sh                   every figure: compare.py, commit_compare.py, start-up
#   bench/run.sh --only staged     compare.py with these arguments (see compare.py --help)
#   bench/run.sh commit [args]     commit_compare.py: git commit through the hook, launcher,
#                                  structural share
#   bench/run.sh startup [args]    the micro benchmarks (Google Benchmark arguments)
#   bench/run.sh checkers [args]   checkers_compare.py (slow: tens of minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
# GCC 12 reports a false -Wrestrict inside std::string at -O3; it must not stop a
# measuring build.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF -DKESTRANE_BENCH=ON \
      -DCMAKE_CXX_FLAGS=-Wno-error=restrict >/dev/null
if [[ -z "${KESTRANE_BIN:-}" ]]; then
  ninja -C build-bench kestrane >/dev/null
  export KESTRANE_BIN="$PWD/build-bench/kestrane"
fi
startup() {
  ninja -C build-bench kestrane_bench >/dev/null
  # The listing line needs the commit benchmark's repository (bench/run.sh commit).
  if [[ -d bench/out/commit/.git ]]; then export KESTRANE_BENCH_REPO="$PWD/bench/out/commit"; fi
  build-bench/kestrane_bench --benchmark_filter='LoadConfig|Resolve|ParseBaseline|StagedListing|IndexRead|CachedTrees' "$@"
}
case "${1:-}" in
  commit) shift; exec python3 bench/commit_compare.py "$@" ;;
  startup) shift; startup "$@"; exit ;;
  checkers) shift; exec python3 bench/checkers_compare.py "$@" ;;
esac
if [[ $# -gt 0 ]]; then
  exec python3 bench/compare.py "$@"
fi
python3 bench/compare.py
python3 bench/commit_compare.py
startup
