#!/usr/bin/env python3
"""Hostile lines and huge files: the gate's regex scan at its edges.

    bench/large_inputs.py hostile [--bytes 1048576]
    bench/large_inputs.py huge [--megabytes 100] [--rounds 5]

`hostile` writes, for every built-in regular-expression rule, a file holding one line
of about `--bytes` bytes built to make that rule's pattern work hard (the shapes that
backtrack over the rest of the line from every start), and times `kestrane --file` on
each. Target: every run under a second. The warnings the run printed are listed, so a
rule that gave up is visible.

`huge` writes a file of `--megabytes` of empty lines, and times `kestrane --file` and
`kestrane --staged` on it side by side with `rg -c` over the same file: with the union of
the rules (as compare.py builds it, with -P), with an empty pattern, and with one
literal (ripgrep's fastest path). Target: the gate under twice rg's time. Peak memory
(ru_maxrss) is printed for each.

Both default to build-bench/kestrane (see run.sh), or --bin, or $KESTRANE_BIN. The
repositories are made under a temporary directory and removed afterwards.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from compare import REPO, CannotRun, load_rules, run_timed, union_pattern  # noqa: E402

CONFIG = """\
roots = ["src"]
baseline = ["no-stubs", "ts-suppress", "as-any", "raw-hex", "kv-ban", "live-secrets",
            "eval-ban", "pii-logs", "weak-hash", "sql-safety"]
stack = ["cloudflare"]

[ux]
a11y = true
cls = true
feedback = true
taste = true
advisory = true
"""

# (file name, text before, unit repeated, text after). Each line targets one rule; the
# names say which. A few shapes are quadratic for a backtracking engine.
HOSTILE = [
    ("no-stubs-placeholder.ts", "// placeholder", " ", ""),
    ("ts-suppress-added.ts", "", "// ", "@ts-x"),
    ("as-any-cast.ts", "", "as anyway ", ""),
    ("raw-hex-color.ts", "", "#abcdefabc", ""),
    ("raw-px-spacing.ts", ":", "1", ""),
    ("raw-rgb-color.ts", "", "rgb(var(", ""),
    ("raw-rgb-color-hit.ts", "", "rgb(var(", "rgb(1, 2, 3)"),
    ("raw-rgb-color-hsla.ts", "", "hsla(", "var("),
    ("kv-binding-usage.ts", "env.", "A", ""),
    ("live-secret-literal.ts", "", "AIzaXXXXXXXXXXXXXXXXXXXXXXXXX.", ""),
    ("eval-dynamic-code.ts", "", "evaluate(", ""),
    ("pii-in-logs.ts", "", "console.log(", ""),
    ("weak-hash-algorithm.ts", "", "createHash('md4')", ""),
    ("sql-for-update-aggregate.ts", "", "SUM(", ""),
    ("sql-for-update-aggregate-for.ts", "", "FOR UPDATE ", ""),
    ("cf-env-spread-secrets.ts", "", "{ ...en", ""),
    ("waituntil-bare-method-ref.ts", "", ".waitUntil ", ""),
    ("process-env-access.ts", "", "process.envx", ""),
    ("cf-getCloudflareContext-banned.ts", "getCloudflareContext", " ", ""),
    ("hono-env-direct-access.spec.ts", "", "(c.env", ""),
    ("ux-positive-tabindex.tsx", "", "tabIndex={0", ""),
    ("ux-emoji-in-ui.tsx", "", "\u00e9", ""),
    ("ux-trusted-by-cliche.tsx", "", "Trusted bx ", ""),
    ("ux-lorem-ipsum.tsx", "", "lorem ipsux ", ""),
    ("ux-robotic-microcopy.tsx", "", "Click Heres ", ""),
    ("ux-heavy-drop-shadow.tsx", "", "shadow-2xlx ", ""),
    ("ux-linear-easing.tsx", "timing-function:", " ", ""),
    ("ux-long-motion.tsx", "", "duration-5000 ", ""),
    ("ux-list-index-key.tsx", "key={", " ", ""),
    ("ux-url-state-not-synced.tsx", "", "const [tab =useState ", ""),
]


def git(repo: Path, *args: str) -> None:
    subprocess.run(["git", "-c", "user.name=bench", "-c", "user.email=bench@example.com", *args],
                   cwd=repo, check=True, stdout=subprocess.DEVNULL)


def make_repo(root: Path) -> Path:
    repo = root / "repo"
    (repo / ".kestrane").mkdir(parents=True)
    (repo / "src").mkdir()
    (repo / ".kestrane" / "config.toml").write_text(CONFIG, encoding="utf-8")
    git(repo, "init", "-q")
    return repo


def gate_env(root: Path) -> dict:
    env = dict(os.environ)
    env["HOME"] = str(root / "home")
    (root / "home").mkdir(exist_ok=True)
    return env


def warnings(stderr: bytes) -> list[str]:
    text = stderr.decode("utf-8", "replace")
    return [line for line in text.splitlines() if line.startswith("\u26a0 KESTRANE:")]


def bench_hostile(kbin: str, size: int) -> int:
    with tempfile.TemporaryDirectory(prefix="kestrane-hostile-") as tmp:
        root = Path(tmp)
        repo = make_repo(root)
        env = gate_env(root)
        worst = 0.0
        print(f"{'file':40} {'seconds':>8} {'status':>6}  warnings")
        for name, before, unit, after in HOSTILE:
            body = unit * max(1, (size - len(before) - len(after)) // len(unit))
            (repo / "src" / name).write_text(before + body + after + "\n", encoding="utf-8")
            run = run_timed([kbin, "--file", f"src/{name}", "--config", ".kestrane/config.toml"], repo, env)
            worst = max(worst, run.seconds)
            notes = [w for w in warnings(run.stderr + run.stdout) if "gave up" in w or "stopped" in w]
            print(f"{name:40} {run.seconds:8.3f} {run.status:6}  {len(notes)}")
            for note in notes:
                print(f"    {note[:150]}")
            (repo / "src" / name).unlink()
        verdict = "ok" if worst < 1.0 else "OVER"
        print(f"slowest: {worst:.3f} s (target < 1 s: {verdict})")
    return 0


def bench_huge(kbin: str, megabytes: int, rounds: int) -> int:
    rg = shutil.which("rg")
    if rg is None:
        raise CannotRun("rg is not installed")
    union = union_pattern(load_rules(None))
    with tempfile.TemporaryDirectory(prefix="kestrane-huge-") as tmp:
        root = Path(tmp)
        repo = make_repo(root)
        env = gate_env(root)
        path = repo / "src" / "blank.ts"
        with open(path, "wb") as f:
            chunk = b"\n" * (1 << 20)
            for _ in range(megabytes):
                f.write(chunk)
        git(repo, "add", "src/blank.ts")
        commands = {
            "rg -P -c <union>": [rg, "--no-config", "-P", "-c", "-e", union, "src/blank.ts"],
            "rg -c ''": [rg, "--no-config", "-c", "", "src/blank.ts"],
            "rg -c 'as any'": [rg, "--no-config", "-c", "as any", "src/blank.ts"],
            "kestrane --file": [kbin, "--file", "src/blank.ts", "--config", ".kestrane/config.toml"],
            "kestrane --staged": [kbin, "--staged", "--config", ".kestrane/config.toml"],
        }
        results: dict[str, list] = {k: [] for k in commands}
        for rnd in range(rounds + 1):
            for name, argv in commands.items():
                run = run_timed(argv, repo, env)
                if run.status not in (0, 1):
                    raise CannotRun(f"{name} exited with {run.status}: {run.stderr[-400:]!r}")
                if rnd > 0:
                    results[name].append(run)
        print(f"{megabytes} MB of empty lines, median of {rounds} rounds:")
        for name, runs in results.items():
            secs = statistics.median(r.seconds for r in runs)
            rss = max(r.maxrss_kib for r in runs) / 1024
            print(f"  {name:20} {secs * 1000:9.1f} ms   peak RSS {rss:8.1f} MiB")
        for ref_name in ("rg -P -c <union>", "rg -c 'as any'"):
            ref = statistics.median(r.seconds for r in results[ref_name])
            for name in ("kestrane --file", "kestrane --staged"):
                secs = statistics.median(r.seconds for r in results[name])
                print(f"  {name} / {ref_name}: {secs / ref:.2f}x (target < 2x)")
    return 0


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("what", choices=["hostile", "huge"])
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(REPO / "build-bench" / "kestrane")))
    ap.add_argument("--bytes", type=int, default=1 << 20, help="length of each hostile line")
    ap.add_argument("--megabytes", type=int, default=100, help="size of the huge file")
    ap.add_argument("--rounds", type=int, default=5, help="timed rounds after one warm-up (huge)")
    args = ap.parse_args()
    args.bin = str(Path(args.bin).resolve())
    try:
        if args.what == "hostile":
            return bench_hostile(args.bin, args.bytes)
        return bench_huge(args.bin, args.megabytes, args.rounds)
    except CannotRun as e:
        print(f"large_inputs: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
