#!/usr/bin/env python3
"""Time the agent hook scripts against `true`, each fed the same recorded event.

    hook_compare.py [--bin PATH] [--hooks DIR] [--other-hooks DIR] [--rounds 15] [--reps 3]

The bench repository is generated under bench/out/hooks (gen_corpus.py --files 5000),
once with its .kestrane/config.toml and once as a copy without it. Each case runs
the hook script as an agent runs it (the event on standard input, a private HOME,
KESTRANE_BIN set, a `node` on the PATH that leaves a mark) against `true` with the same standard input,
alternating as in compare.py; figures are medians over rounds.

  line          a Bash command without git (`ls -la src && npm test`)     target <= +10 ms
  commit-bare   `git add -A && git commit -m wip` in the copy without a
                configuration: the whole reading of the line, the alias
                lookup and the project check, no gate                     target <= +15 ms
  commit        the same line in the configured repository, nothing
                staged: the above plus the gate's own files check and
                an empty staged run (configuration and rules loaded); the
                staged run alone (`kestrane --staged`) is timed beside it,
                and the difference is what the hook adds before the gate   target <= +15 ms
  edit          the edit hook on a clean file: `--file` on it, no node     (reported)

--other-hooks DIR measures a second copy of the scripts in the same run (the same
cases, alternating with the first), for a side-by-side comparison of two versions.
Exit status 0 when everything ran, 2 when something could not.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
OUT = HERE / "out"
FILES = 5000


def git(repo: Path, *args: str) -> None:
    subprocess.run(["git", *args], cwd=repo, check=True, stdout=subprocess.DEVNULL)


def bench_repo() -> tuple[Path, Path]:
    repo = OUT / "hooks"
    if not (repo / ".git").is_dir():
        subprocess.run([sys.executable, str(HERE / "gen_corpus.py"), str(repo), "--files", str(FILES), "--force"],
                       check=True, stdout=subprocess.DEVNULL)
    bare = OUT / "hooks-bare"
    if not (bare / ".git").is_dir():
        shutil.rmtree(bare, ignore_errors=True)
        subprocess.run(["git", "clone", "-q", str(repo), str(bare)], check=True)
        git(bare, "rm", "-rq", "--cached", ".kestrane")
        shutil.rmtree(bare / ".kestrane")
        git(bare, "-c", "user.email=b@x", "-c", "user.name=b", "commit", "-qm", "no gate")
    return repo, bare


def event(cwd: Path, **fields) -> str:
    return json.dumps({"session_id": "bench", "cwd": str(cwd), **fields})


def timed(argv: list[str], stdin: str, env: dict, cwd: Path) -> tuple[float, int]:
    t0 = time.perf_counter()
    p = subprocess.run(argv, input=stdin.encode(), env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    return time.perf_counter() - t0, p.returncode


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(REPO / "build-bench" / "kestrane")))
    ap.add_argument("--hooks", type=Path, default=REPO / "hooks")
    ap.add_argument("--other-hooks", type=Path)
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--reps", type=int, default=3)
    args = ap.parse_args()
    if not os.access(args.bin, os.X_OK):
        print(f"hook_compare: no binary at {args.bin} (bench/run.sh builds one)", file=sys.stderr)
        return 2
    repo, bare = bench_repo()
    home = OUT / "hooks-home"
    home.mkdir(parents=True, exist_ok=True)
    # A `node` first on the PATH that leaves a mark: the figures say whether a hook started it.
    fake = OUT / "hooks-fake-node"
    fake.mkdir(parents=True, exist_ok=True)
    mark = fake / "started"
    (fake / "node").write_text(f"#!/bin/sh\ntouch '{mark}'\nexec /usr/bin/env -u PATH node \"$@\"\n")
    (fake / "node").chmod(0o755)
    env = {**os.environ, "HOME": str(home), "KESTRANE_BIN": args.bin,
           "PATH": f"{fake}:{os.environ.get('PATH', '')}"}
    env.pop("CLAUDE_PROJECT_DIR", None)
    src = sorted((repo / "src").rglob("*.ts"))[0]
    bash = {"hook_event_name": "PreToolUse", "tool_name": "Bash"}
    commit_line = "git add -A && git commit -m wip"
    cases = [
        ("line", "commit-hook.sh", event(repo, **bash, tool_input={"command": "ls -la src && npm test"}), repo, 10.0),
        ("commit-bare", "commit-hook.sh", event(bare, **bash, tool_input={"command": commit_line}), bare, 15.0),
        ("commit", "commit-hook.sh", event(repo, **bash, tool_input={"command": commit_line}), repo, None),
        ("edit", "edit-hook.sh", event(repo, hook_event_name="PostToolUse", tool_name="Edit",
                                       tool_input={"file_path": str(src)}), repo, None),
    ]
    gate_alone = [args.bin, "--staged", "--config", ".kestrane/config.toml"]
    versions = [("hooks", args.hooks.resolve())] + ([("other", args.other_hooks.resolve())] if args.other_hooks else [])
    failed = False
    print(f"hook_compare: {FILES}-file repository, {args.rounds} rounds x {args.reps}; added = hook - true (median)")
    for name, script, payload, cwd, target in cases:
        runs = {label: [] for label, _ in versions}
        runs["true"] = []
        argvs = [(label, [str(d / script)]) for label, d in versions] + [("true", ["true"])]
        if name == "commit":
            # The gate run by itself on the same repository: what the hook adds before it.
            runs["gate"] = []
            argvs.append(("gate", gate_alone))
        for rnd in range(args.rounds + 1):
            sums = {label: 0.0 for label, _ in argvs}
            for rep in range(args.reps):
                order = argvs if (rnd + rep) % 2 == 0 else list(reversed(argvs))
                for label, argv in order:
                    seconds, status = timed(argv, payload, env, cwd)
                    if status != 0:
                        print(f"  {name}: {label} exited {status}", file=sys.stderr)
                        failed = True
                    sums[label] += seconds
            if rnd == 0:
                continue
            for label in sums:
                runs[label].append(sums[label] / args.reps)
        ref = statistics.median(runs["true"]) * 1000
        parts = [f"true {ref:.1f} ms"]
        for label, _ in versions:
            med = statistics.median(runs[label]) * 1000
            verdict = ""
            if target is not None and label == "hooks":
                verdict = " ok" if med - ref <= target else f" OVER {target:.0f} ms"
            parts.append(f"{label} {med:.1f} ms (added {med - ref:+.1f}{verdict})")
        if "gate" in runs:
            gate = statistics.median(runs["gate"]) * 1000
            for label, _ in versions:
                before = statistics.median(runs[label]) * 1000 - gate
                parts.append(f"{label} before the gate {before:+.1f}")
        node = " (started node)" if mark.exists() else ""
        mark.unlink(missing_ok=True)
        print(f"  {name:12s} " + "  ".join(parts) + node)
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
