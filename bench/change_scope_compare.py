#!/usr/bin/env python3
"""A small commit with all five checkers on the generated monorepo: the change-scoped,
warm run beside a run with no tool cache at all, and the findings of the two compared.

    change_scope_compare.py [--project DIR] [--bin PATH] [--files 10] [--warm-rounds 2]

The project is checker_project.py's (bench/out/checkers by default; made when missing).
A commit modifying --files files is staged; the configuration holds the ten baseline
packs, tsc, knip, jscpd, depcruise and type-coverage, and `checkerBudgetSeconds = inf`
so that every checker runs (the budget would defer the slow ones and make the line
meaningless), and `timeoutSeconds = 3600` so that no whole-project tool is stopped.

Lines:
- "no cache": HOME unset, so there is no tool cache directory: tsc without build
  information, jscpd over the whole roots, type-coverage and knip without their result
  caches. This is the tools' whole-project cost (depcruise still cruises from the
  change's files).
- "fill": the first run with a private HOME (the caches are made).
- "warm": the following runs (median), which is what a commit costs.
The checker sections of the "no cache" and the "warm" reports must be the same: the
findings in the changed files do not depend on the caches.

Exit status: 0 when the findings agree, 1 when they differ, 2 when something could not run.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE))
import checker_project  # noqa: E402
import gen_corpus  # noqa: E402
from compare import CannotRun, check, run_timed  # noqa: E402

REPO = HERE.parent
CHECKERS = ["tsc", "knip", "jscpd", "depcruise", "type-coverage"]


def checker_sections(stderr: bytes) -> str:
    text = stderr.decode("utf-8", "replace")
    at = text.find("── checker:")
    return text[at:] if at >= 0 else ""


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--project", type=Path, default=REPO / "bench" / "out" / "checkers")
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(REPO / "build-bench" / "kestrane")))
    ap.add_argument("--files", type=int, default=10)
    ap.add_argument("--warm-rounds", type=int, default=2)
    a = ap.parse_args()
    project = a.project.resolve()
    kbin = str(Path(a.bin).resolve())
    try:
        if not os.access(kbin, os.X_OK):
            raise CannotRun(f"no kestrane binary at {kbin}")
        checker_project.build(project)
        checker_project.stage(project, a.files)
        cfg_dir = project / ".kestrane" / "bench-scope"
        cfg_dir.mkdir(parents=True, exist_ok=True)
        packs = ", ".join(f'"{p}"' for p in gen_corpus.BASELINE_PACKS)
        text = f'roots = ["src"]\nbaseline = [{packs}]\ncheckerBudgetSeconds = inf\n'
        # No tool is stopped at the default 120 s: the whole-project line takes longer.
        text += "".join(f"\n[checkers.{name}]\ntimeoutSeconds = 3600\n" for name in CHECKERS)
        (cfg_dir / "config.toml").write_text(text, encoding="utf-8")
        argv = [kbin, "--staged", "--config", str(cfg_dir / "config.toml")]
        home = Path(tempfile.mkdtemp(prefix="kestrane-scope-home-"))
        base_env = dict(os.environ, NO_COLOR="1")
        for name in ("KESTRANE_MODEL", "XDG_CACHE_HOME"):
            base_env.pop(name, None)
        no_cache = dict(base_env)
        no_cache.pop("HOME", None)
        cached = dict(base_env, HOME=str(home))
        print(f"{a.files} files staged in {project}; {kbin}")

        def gate(label: str, env: dict):
            (cfg_dir / "stats.jsonl").unlink(missing_ok=True)
            print(f"  {label} …", end="", flush=True)
            run = check(run_timed(argv, project, env), label, ok_status=(0, 1))
            print(f" {run.seconds:.1f} s wall, {run.cpu_seconds:.1f} s CPU")
            return run

        fresh = gate("no cache", no_cache)
        fill = gate("fill", cached)
        warm = [gate(f"warm {i + 1}", cached) for i in range(a.warm_rounds)]
        shutil.rmtree(home, ignore_errors=True)
    except CannotRun as e:
        print(f"change_scope_compare.py: cannot run: {e}", file=sys.stderr)
        return 2
    wall = statistics.median(r.seconds for r in warm)
    print(f"\nno cache {fresh.seconds:.1f} s | fill {fill.seconds:.1f} s | warm {wall:.1f} s "
          f"({fresh.seconds / wall:.1f}x faster than no cache)")
    same = all(checker_sections(r.stderr) == checker_sections(fresh.stderr) for r in [fill, *warm])
    findings = checker_sections(fresh.stderr).count("\n[")
    print(f"findings in the changed files: {findings}; the same in every run: {'yes' if same else 'NO'}")
    if not same:
        import difflib
        print("".join(difflib.unified_diff(checker_sections(fresh.stderr).splitlines(True),
                                           checker_sections(warm[-1].stderr).splitlines(True), "no cache", "warm")))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
