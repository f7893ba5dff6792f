#!/usr/bin/env python3
"""Time `kestrane stats` over a large incident log against `wc -l` on the same file.

    stats_compare.py [--bin PATH] [--lines 100000] [--rounds 9] [--out DIR]

Writes a log of --lines realistic incident lines (the recorder's compact, key-sorted
form: 40 rules, 6 models, 12 projects, timestamps over a year) to <out>/home/.kestrane/
stats.jsonl (default out: a fresh directory under /tmp), then alternates
`kestrane stats` (HOME=<out>/home, the global log), `kestrane stats --by engine --json`
and `wc -l <log>` for one warm-up round and --rounds timed rounds. Prints the median
wall times and the median per-round ratio against wc -l; the target is <= 20x.

The binary is --bin, else $KESTRANE_BIN, else build-bench/kestrane. Exit status 0
when everything ran (whatever the verdict), 2 when something could not run.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
TARGET = 20.0

RULES = [f"{kind}-{i}" for kind in ("as-any-cast", "no-stubs-placeholder", "raw-hex-color", "ts-ignore",
                                       "console-log", "weak-hash", "eval-call", "index-key")
         for i in range(5)]
MODELS = ["claude-opus-4", "claude-sonnet-4", "gpt-5-codex", "gemini-2.5-pro", "grok-4", "unknown"]
SEVERITIES = ["critical", "high", "medium", "low"]
ENGINES = ["regex", "ast", "checker:tsc", "checker:knip", "checker:jscpd", "checker:depcruise"]
CATEGORIES = ["convention", "security", "design", "architecture", "types", "ux"]


def write_log(path: Path, lines: int, seed: int = 7) -> None:
    rng = random.Random(seed)
    path.parent.mkdir(parents=True, exist_ok=True)
    projects = [f"shop-{i}" for i in range(12)]
    start = 1_735_689_600  # 2025-01-01
    with path.open("w", encoding="utf-8") as out:
        for n in range(lines):
            t = start + n * (365 * 86400 // lines)
            project = rng.choice(projects)
            record = {
                "category": rng.choice(CATEGORIES), "engine": rng.choice(ENGINES),
                "file": f"src/features/f{rng.randrange(400)}/component{rng.randrange(30)}.tsx",
                "line": rng.randrange(1, 800), "mode": "staged", "model": rng.choice(MODELS),
                "project": project, "projectPath": f"/home/dev/work/{project}",
                "ruleId": rng.choice(RULES),
                "sessionId": None if rng.random() < 0.3 else f"sess-{rng.randrange(10**8):08d}",
                "severity": rng.choice(SEVERITIES),
                "ts": time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + f".{n % 1000:03d}Z",
            }
            out.write(json.dumps(record, separators=(",", ":"), sort_keys=True, ensure_ascii=False) + "\n")


def timed(argv: list[str], env: dict[str, str]) -> float:
    t0 = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t0
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} exited {done.returncode}: {done.stderr.decode(errors='replace')}")
    return elapsed


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(HERE.parent / "build-bench" / "kestrane")))
    ap.add_argument("--lines", type=int, default=100_000)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--out", default=None)
    args = ap.parse_args()
    args.bin = os.path.abspath(args.bin)
    if not os.access(args.bin, os.X_OK):
        print(f"no kestrane binary at {args.bin}", file=sys.stderr)
        return 2
    out = Path(args.out) if args.out else Path(tempfile.mkdtemp(prefix="kestrane-stats-bench-"))
    log = out / "home" / ".kestrane" / "stats.jsonl"
    write_log(log, args.lines)
    env = dict(os.environ, HOME=str(out / "home"))
    env.pop("KESTRANE_MODEL", None)
    commands = {
        "stats": [args.bin, "stats"],
        "stats --by engine --json": [args.bin, "stats", "--by", "engine", "--json"],
        "wc -l": ["wc", "-l", str(log)],
    }
    times: dict[str, list[float]] = {name: [] for name in commands}
    try:
        for round_no in range(args.rounds + 1):
            order = list(commands.items())
            if round_no % 2:
                order.reverse()
            for name, argv in order:
                t = timed(argv, env)
                if round_no:
                    times[name].append(t)
    except RuntimeError as e:
        print(e, file=sys.stderr)
        return 2
    size_mb = log.stat().st_size / 1e6
    print(f"log: {args.lines} lines, {size_mb:.1f} MB at {log}")
    ref = times["wc -l"]
    print(f"{'wc -l':28s} median {statistics.median(ref) * 1000:8.1f} ms")
    for name in ("stats", "stats --by engine --json"):
        ratios = [a / b for a, b in zip(times[name], ref)]
        ratio = statistics.median(ratios)
        verdict = "PASS" if ratio <= TARGET else "FAIL"
        print(f"{name:28s} median {statistics.median(times[name]) * 1000:8.1f} ms  "
              f"ratio {ratio:6.1f}x  target <= {TARGET:.0f}x  {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
