#!/usr/bin/env python3
"""Time each external checker through the gate on a 1,000-file commit in a generated
TypeScript monorepo, beside the same tool started directly.

    checkers_compare.py [--project DIR] [--bin PATH] [--rounds 1] [--files 1000]
                        [--only none|tsc|knip|jscpd|depcruise|type-coverage|all]
                        [--no-tool]

The project (bench/out/checkers by default) is made by checker_project.py: the
corpus generator's 7,000 files in parseable form plus package.json, tsconfig.json,
knip.json and .dependency-cruiser.cjs, with node_modules linked to this checkout's
pinned tools. A commit modifying --files existing files is staged.

Each line runs `kestrane --staged --config <cfg>`, where <cfg> holds the ten baseline
packs and one checker (none: the reference; all: the five together, run by the gate's
worker pool). Beside it the tool runs on its own, with the arguments the gate passes
(see core/checkers/<name>.cpp), so that "the tool's own cost" and "what the gate adds"
can be told apart. tsc runs cold (its build-info cache deleted) and then warm.

Wall time is time.perf_counter around spawn and wait; CPU time and peak RSS come from
wait4() (children the process waited for are included; peak RSS is the largest single
process, not a sum). Findings are the violations the gate's report lists under the
checker's engine; notes are its warning lines. The gate runs with a private HOME and
NO_COLOR. Each line is the median of --rounds runs.

Exit status: 0 when everything ran, 2 when something could not run.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
sys.path.insert(0, str(HERE))
import checker_project  # noqa: E402
import gen_corpus  # noqa: E402
from compare import CannotRun, Run, check, corpus_size, run_timed  # noqa: E402

REPO = HERE.parent
CHECKERS = ["tsc", "knip", "jscpd", "depcruise", "type-coverage"]
VARIANTS = ["none"] + CHECKERS + ["all"]
MIN_TOKENS = 50  # jscpd's default in core/checkers/jscpd.cpp


# --------------------------------------------------------------------------- set-up

def config_dir(project: Path, variant: str) -> Path:
    return project / ".kestrane" / f"bench-{variant}"


def write_config(project: Path, variant: str) -> Path:
    """The ten baseline packs plus the variant's checkers, in a directory of its own
    (so each has its own tsc cache and checker-health.json)."""
    names = CHECKERS if variant == "all" else [] if variant == "none" else [variant]
    packs = ", ".join(f'"{p}"' for p in gen_corpus.BASELINE_PACKS)
    text = f'roots = ["src"]\nbaseline = [{packs}]\n'
    for name in names:
        text += f"\n[checkers.{name}]\n"
    path = config_dir(project, variant) / "config.toml"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")
    return path


def ensure_staged(project: Path, files: int) -> None:
    staged = subprocess.run(["git", "diff", "--cached", "--name-only", "-z"], cwd=project, check=True,
                            stdout=subprocess.PIPE).stdout.split(b"\0")
    if len([s for s in staged if s]) != files:
        checker_project.stage(project, files)


# --------------------------------------------------------------------------- the tools on their own

def tool_argv(name: str, project: Path, scratch: Path) -> list[str]:
    """The command core/checkers/<name>.cpp starts, with its scratch paths in `scratch`."""
    bin_dir = project / "node_modules" / ".bin"
    if name == "tsc":
        return [str(bin_dir / "tsc"), "--noEmit", "--pretty", "false", "-p", str(project / "tsconfig.json"),
                "--incremental", "--tsBuildInfoFile", str(scratch / "tsc-tsconfig.json.tsbuildinfo")]
    if name == "knip":
        return [str(bin_dir / "knip"), "--reporter", "json", "--no-exit-code"]
    if name == "jscpd":
        return [str(bin_dir / "jscpd"), "src", "--min-tokens", str(MIN_TOKENS), "--reporters", "json",
                "--output", str(scratch / "jscpd"), "--silent", "--absolute"]
    if name == "depcruise":
        return [str(bin_dir / "depcruise"), "--config", str(project / ".dependency-cruiser.cjs"),
                "--output-type", "json", "src"]
    if name == "type-coverage":
        return [str(bin_dir / "type-coverage"), "--detail"]
    raise ValueError(name)


TSC_LINE = re.compile(rb"^.+\(\d+,\d+\): error TS\d+: ", re.M)
TC_LINE = re.compile(rb"^.+\.(?:ts|tsx|mts|cts):\d+:\d+:? ", re.M)


def tool_findings(name: str, run: Run, scratch: Path) -> str:
    """What the tool itself reported, counted the way the gate reads it."""
    try:
        if name == "tsc":
            return str(len(TSC_LINE.findall(run.stdout)))
        if name == "type-coverage":
            return str(len(TC_LINE.findall(run.stdout)))
        if name == "jscpd":
            doc = json.loads((scratch / "jscpd" / "jscpd-report.json").read_text(encoding="utf-8"))
            return f"{len(doc.get('duplicates', []))} clones"
        doc = json.loads(run.stdout)
        if name == "depcruise":
            return str(len(doc.get("summary", {}).get("violations", [])))
        if name == "knip":
            n = len(doc.get("files", []))
            for entry in doc.get("issues", []):
                n += sum(len(v) for k, v in entry.items() if isinstance(v, list))
            return str(n)
    except (OSError, ValueError, AttributeError) as e:
        return f"? ({type(e).__name__})"
    return "?"


# --------------------------------------------------------------------------- the gate's report

ENGINE = re.compile(r"^── (\S+) ──$")
WARNING = "⚠ KESTRANE: "


@dataclass
class Report:
    findings: dict = field(default_factory=dict)  # engine -> violations listed
    notes: list = field(default_factory=list)


def read_report(stderr: bytes) -> Report:
    report = Report()
    engine = None
    for line in stderr.decode("utf-8", "replace").splitlines():
        if line.startswith(WARNING):
            report.notes.append(line[len(WARNING):])
        elif m := ENGINE.match(line):
            engine = m.group(1)
        elif engine and line.startswith("[") and "] " in line:
            report.findings[engine] = report.findings.get(engine, 0) + 1
    return report


# --------------------------------------------------------------------------- measuring

@dataclass
class Line:
    label: str
    gate: list = field(default_factory=list)  # Runs
    tool: list = field(default_factory=list)
    report: Report | None = None
    tool_found: str = ""


def median(runs: list, attr: str) -> float:
    return statistics.median(getattr(r, attr) for r in runs)


def measure(variant: str, project: Path, kbin: str, env: dict, rounds: int, with_tool: bool,
            scratch: Path) -> list[Line]:
    cfg = write_config(project, variant)
    cache = config_dir(project, variant) / "cache"
    gate_argv = [kbin, "--staged", "--config", str(cfg)]
    tool = with_tool and variant in CHECKERS
    tsc_scratch = scratch / "tsc"
    phases = ["cold", "warm"] if variant == "tsc" else [""]
    lines = {p: Line(f"{variant} ({p})" if p else variant) for p in phases}
    if variant == "all":
        # The hook's usual case: tsc's build info already there (the tsc line's, same project).
        warm = config_dir(project, "tsc") / "cache" / "tsc-tsconfig.json.tsbuildinfo"
        if warm.exists():
            cache.mkdir(parents=True, exist_ok=True)
            shutil.copy2(warm, cache / warm.name)
            lines[""].label = "all (tsc warm)"
    for rnd in range(rounds):
        for phase in phases:
            line = lines[phase]
            if phase == "cold":
                shutil.rmtree(cache, ignore_errors=True)
                shutil.rmtree(tsc_scratch, ignore_errors=True)
            order = ("gate", "tool") if rnd % 2 == 0 else ("tool", "gate")
            for which in order:
                if which == "gate":
                    # The gate appends every blocking violation to this log; keep it from growing.
                    (config_dir(project, variant) / "stats.jsonl").unlink(missing_ok=True)
                    print(f"  {line.label}: gate …", end="", flush=True)
                    run = check(run_timed(gate_argv, project, env), f"kestrane ({variant})", ok_status=(0, 1))
                    line.gate.append(run)
                    line.report = read_report(run.stderr)
                    print(f" {run.seconds:.1f} s")
                elif tool:
                    where = tsc_scratch if variant == "tsc" else scratch / variant
                    where.mkdir(parents=True, exist_ok=True)
                    shutil.rmtree(where / "jscpd", ignore_errors=True)
                    print(f"  {line.label}: {variant} alone …", end="", flush=True)
                    run = run_timed(tool_argv(variant, project, where), project, env)
                    if run.status != 0 and not run.stdout:
                        raise CannotRun(f"{variant} exited with status {run.status}: "
                                        f"{run.stderr.decode('utf-8', 'replace').strip()[-800:]}")
                    line.tool.append(run)
                    line.tool_found = tool_findings(variant, run, where)
                    print(f" {run.seconds:.1f} s")
    return list(lines.values())


def fmt_s(x: float) -> str:
    return f"{x:7.1f}"


def table(lines: list[Line], reference: Line | None) -> str:
    head = (f"{'checker':<18} {'wall s':>7} {'CPU s':>7} {'RSS MiB':>8} {'findings':>9} {'notes':>5}   "
            f"{'tool wall':>9} {'tool CPU':>8} {'tool MiB':>8} {'tool found':>12}   {'gate-ref-tool':>13}")
    out = [head, "-" * len(head)]
    ref_wall = median(reference.gate, "seconds") if reference else 0.0
    for line in lines:
        wall, cpu = median(line.gate, "seconds"), median(line.gate, "cpu_seconds")
        rss = max(r.maxrss_kib for r in line.gate) / 1024
        name = line.label.split(" ")[0]
        engines = [name] if name in CHECKERS else CHECKERS if name == "all" else []
        found = sum(line.report.findings.get(f"checker:{e}", 0) for e in engines)
        notes = len(line.report.notes)
        if line.tool:
            twall, tcpu = median(line.tool, "seconds"), median(line.tool, "cpu_seconds")
            trss = max(r.maxrss_kib for r in line.tool) / 1024
            extra = wall - ref_wall - twall if reference else float("nan")
            tool_cols = f"{fmt_s(twall):>9} {fmt_s(tcpu):>8} {trss:8.0f} {line.tool_found:>12}   {extra:13.1f}"
        else:
            tool_cols = f"{'':>9} {'':>8} {'':>8} {'':>12}   {'':>13}"
        out.append(f"{line.label:<18} {fmt_s(wall)} {fmt_s(cpu)} {rss:8.0f} {found:>9} {notes:>5}   {tool_cols}")
    return "\n".join(out)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--project", type=Path, default=HERE / "out" / "checkers")
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(REPO / "build-bench" / "kestrane")))
    ap.add_argument("--rounds", type=int, default=1, help="measured runs per line (they are slow)")
    ap.add_argument("--files", type=int, default=1000, help="files the staged commit modifies")
    ap.add_argument("--only", choices=VARIANTS, action="append",
                    help="measure only this line (repeatable); the reference 'none' always runs")
    ap.add_argument("--no-tool", action="store_true", help="skip the direct tool runs")
    a = ap.parse_args()

    project = a.project.resolve()
    try:
        kbin = str(Path(a.bin).resolve())
        if not os.access(kbin, os.X_OK):
            raise CannotRun(f"no kestrane binary at {kbin} (build it, or set KESTRANE_BIN)")
        if checker_project.build(project):
            print(f"generated {project}")
        ensure_staged(project, a.files)
        variants = [v for v in VARIANTS if not a.only or v in a.only or v == "none"]
        home = Path(tempfile.mkdtemp(prefix="kestrane-bench-home-"))
        scratch = Path(tempfile.mkdtemp(prefix="kestrane-bench-tools-"))
        env = dict(os.environ, HOME=str(home), NO_COLOR="1")
        env.pop("KESTRANE_MODEL", None)
        files, size = corpus_size(project)
        print(f"kestrane checkers bench: {kbin}")
        print(f"project: {project} ({files} files, {size / 1e6:.1f} MB under src/); "
              f"{a.files} files staged; {a.rounds} round(s); {os.cpu_count()} CPUs")
        lines: list[Line] = []
        for variant in variants:
            lines.extend(measure(variant, project, kbin, env, a.rounds, not a.no_tool, scratch))
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)
    except (CannotRun, subprocess.CalledProcessError) as e:
        print(f"checkers_compare.py: cannot run: {e}", file=sys.stderr)
        return 2

    reference = next((l for l in lines if l.label == "none"), None)
    print()
    print(table(lines, reference))
    print("\ngate-ref-tool: gate wall - reference (no checker) wall - tool alone wall: what the gate adds.")
    for line in lines:
        for note in (line.report.notes if line.report else [])[:6]:
            print(f"  {line.label}: {note[:160]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
