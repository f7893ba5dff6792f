#!/usr/bin/env python3
"""Time kestrane against reference commands on the generated corpus.

    compare.py [--corpus DIR] [--bin PATH] [--rounds 9] [--staged-reps 5]
               [--only staged|diff|baseline] [--print-union] [--check-union]

Four measurements, each printed with its target and PASS/FAIL:

  staged    `kestrane --staged --config .kestrane/staged/config.toml` (ten baseline
            packs, a 10-file staged commit, a baseline present) against
            `git diff --cached --name-only` in the same repository.   target <= 2x
  diff      `kestrane --diff bench-base` over ten commits that touch 50 files (in a
            clone under bench/out/range, baseline committed) against `kestrane
            --staged` over the same 50 files staged.                 target <= 1.5x
  baseline  `kestrane baseline --config .kestrane/config.toml` (every pack and UX
            sub-module, All mode, baseline.json deleted before each run) against
            `rg -P -j1 -c '<union of the same patterns>' src`.       target <= 0.5x
            The same runs against `cat` of every file under src/ into /dev/null, the
            cost of reading what the scan reads.                      target <= 1.2x
  memory    peak RSS of the baseline runs.                           target < 100 MiB

The two commands of a pair alternate within every round (the order flips each round),
after one warm-up round; the reported figure is the median of the per-round ratios of
wall time (time.perf_counter around spawn+wait). The ratio of CPU time (user+system
from wait4(), children included) is printed beside it: it is less sensitive to a busy
machine. Peak RSS also comes from wait4().

The binary is --bin, else $KESTRANE_BIN, else build/kestrane next to this directory.
Measure a Release build without sanitizers. The corpus defaults to bench/out/corpus and
is generated (and its commit staged) when missing.

Exit status: 0 when every measurement ran (whether or not it met its target), 2 when
something could not run.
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
import time
import tomllib
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
RULES_DIR = REPO / "core" / "rules"

ALL_CONFIG = ".kestrane/config.toml"
STAGED_CONFIG = ".kestrane/staged/config.toml"

TARGET_STAGED = 2.0
TARGET_DIFF = 1.5
TARGET_BASELINE = 0.5
TARGET_READ_FLOOR = 1.2
TARGET_RSS_MIB = 100.0


class CannotRun(Exception):
    pass


# --------------------------------------------------------------------------- patterns

ASCII_OUTSIDE = {
    "d": "[0-9]", "D": "[^0-9]",
    "w": "[0-9A-Za-z_]", "W": "[^0-9A-Za-z_]",
    "s": "[\\t\\n\\r\\f\\x{0B} ]", "S": "[^\\t\\n\\r\\f\\x{0B} ]",
}
ASCII_INSIDE = {
    "d": "0-9", "D": "\\x{00}-\\x{2F}\\x{3A}-\\x{10FFFF}",
    "w": "0-9A-Za-z_",
    "W": "\\x{00}-\\x{2F}\\x{3A}-\\x{40}\\x{5B}-\\x{5E}\\x{60}\\x{7B}-\\x{10FFFF}",
    "s": "\\t\\n\\r\\f\\x{0B} ", "S": "\\x{00}-\\x{08}\\x{0E}-\\x{1F}\\x{21}-\\x{10FFFF}",
}
HEX = set("0123456789abcdefABCDEF")


def to_pcre2(pattern: str, flags: str) -> str:
    """Rewrite one rule pattern (JavaScript-style, with its flag letters) for `rg -P`.

    Code-point escapes (\\uXXXX, surrogate pairs, \\u{X}) become \\x{X}; without the "u"
    flag the shorthand classes are made ASCII-only, as the gate compiles them; the
    i/m/s flags become an inline group. The result is wrapped in (?:...).
    """
    flagset = set(flags) - {"g", "y"}
    ascii_shorthands = "u" not in flagset
    out: list[str] = []
    i, n = 0, len(pattern)
    in_class = False
    class_start = -1  # index in `pattern` where the current class's content starts
    while i < n:
        ch = pattern[i]
        if ch == "\\" and i + 1 < n:
            nx = pattern[i + 1]
            if nx == "u":
                if i + 2 < n and pattern[i + 2] == "{":
                    end = pattern.find("}", i + 3)
                    digits = pattern[i + 3:end] if end != -1 else ""
                    if digits and all(d in HEX for d in digits):
                        out.append("\\x{%X}" % int(digits, 16))
                        i = end + 1
                        continue
                four = pattern[i + 2:i + 6]
                if len(four) == 4 and all(d in HEX for d in four):
                    cp = int(four, 16)
                    low = pattern[i + 6:i + 12]
                    if (0xD800 <= cp <= 0xDBFF and len(low) == 6 and low.startswith("\\u")
                            and all(d in HEX for d in low[2:])
                            and 0xDC00 <= int(low[2:], 16) <= 0xDFFF):
                        cp = 0x10000 + (cp - 0xD800) * 0x400 + (int(low[2:], 16) - 0xDC00)
                        i += 12
                    else:
                        i += 6
                    out.append("\\x{%X}" % cp)
                    continue
            if ascii_shorthands and nx in ASCII_OUTSIDE:
                out.append(ASCII_INSIDE[nx] if in_class else ASCII_OUTSIDE[nx])
                i += 2
                continue
            out.append(pattern[i:i + 2])
            i += 2
            continue
        if not in_class and ch == "[":
            in_class = True
            class_start = i + 1
            if i + 1 < n and pattern[i + 1] == "^":
                out.append("[^")
                class_start = i + 2
                i += 2
                continue
        elif in_class and ch == "]" and i != class_start:
            in_class = False
        out.append(ch)
        i += 1
    body = "".join(out)
    mods = "".join(f for f in "ims" if f in flagset)
    if mods:
        body = f"(?{mods}:{body})"
    return f"(?:{body})"


def load_rules(config_path: Path | None) -> list[dict]:
    """The regular-expression rules a configuration enables, de-duplicated by id.

    Without a configuration file, every pack and UX sub-module (what the generated
    all-packs configuration enables).
    """
    docs = {}
    for name in ("baseline", "stack", "ux"):
        path = RULES_DIR / f"{name}.json"
        doc = json.loads(path.read_text(encoding="utf-8"))
        if not doc:
            raise CannotRun(f"{path} holds no packs yet")
        docs[name] = doc
    if config_path is not None and config_path.exists():
        cfg = tomllib.loads(config_path.read_text(encoding="utf-8"))
    else:
        cfg = {"baseline": list(docs["baseline"]), "stack": list(docs["stack"]),
               "ux": {k: True for k in docs["ux"]}}
    rules: dict[str, dict] = {}
    for pack in cfg.get("baseline", []):
        for r in docs["baseline"][pack]:
            rules[r["id"]] = r
    for pack in cfg.get("stack", []):
        for r in docs["stack"][pack]:
            rules[r["id"]] = r
    for sub, value in sorted(cfg.get("ux", {}).items()):
        if value is False or not isinstance(value, (bool, str)):
            continue
        for r in docs["ux"][sub]["regex"]:
            rules[r["id"]] = r
    return list(rules.values())


def check_union(rules: list[dict], rg: str) -> int:
    """Run every rule's canary and negative canaries through rg with the rewritten
    pattern; returns the number of disagreements (each is printed)."""
    bad = 0
    for r in rules:
        pattern = to_pcre2(r["pattern"], r.get("flags") or "")
        cases = [(r.get("canary"), True)] + [(t, False) for t in r.get("negativeCanary") or []]
        for text, want in cases:
            if text is None:
                continue
            got = subprocess.run([rg, "--no-config", "-P", "-q", "-e", pattern],
                                 input=text.encode("utf-8"),
                                 stdout=subprocess.DEVNULL).returncode == 0
            if got != want:
                bad += 1
                print(f"{r['id']}: rg {'misses' if want else 'matches'} {text!r}")
    print(f"{len(rules)} rules checked, {bad} disagreement(s)")
    return bad


def union_pattern(rules: list[dict]) -> str:
    return "|".join(to_pcre2(r["pattern"], r.get("flags") or "") for r in rules)


# --------------------------------------------------------------------------- running

@dataclass
class Run:
    seconds: float      # wall clock
    cpu_seconds: float  # user + system of the child and the children it waited for
    maxrss_kib: int
    status: int
    stdout: bytes
    stderr: bytes


def run_timed(argv: list[str], cwd: Path, env: dict, discard_stdout: bool = False) -> Run:
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL if discard_stdout else out, stderr=err)
        _, wstatus, usage = os.wait4(p.pid, 0)
        seconds = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(wstatus)
        out.seek(0)
        err.seek(0)
        return Run(seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss,
                   p.returncode, out.read(), err.read())


def check(run: Run, what: str, ok_status=(0,)) -> Run:
    if run.status not in ok_status:
        tail = run.stderr.decode("utf-8", "replace").strip()[-800:]
        raise CannotRun(f"{what} exited with status {run.status}: {tail}")
    return run


@dataclass
class Pairing:
    wall_a: list[float]  # per-round mean wall seconds of a
    wall_b: list[float]
    cpu_a: list[float]   # per-round mean CPU seconds of a
    cpu_b: list[float]

    def ratio(self) -> float:
        """Median of the per-round wall-time ratios a/b: the figure the targets are for."""
        return statistics.median(x / y for x, y in zip(self.wall_a, self.wall_b))

    def cpu_ratio(self) -> float:
        return statistics.median(x / max(y, 1e-6) for x, y in zip(self.cpu_a, self.cpu_b))


def pairs(a, b, rounds: int, reps: int) -> Pairing:
    """Alternate a and b (callables returning a Run), `reps` times each per round.

    The order flips every run so neither command always goes first. Round 0 is a
    warm-up and is discarded.
    """
    res = Pairing([], [], [], [])
    for rnd in range(rounds + 1):
        wa = wb = ca = cb = 0.0
        for rep in range(reps):
            first_a = (rnd + rep) % 2 == 0
            for f in ((a, b) if first_a else (b, a)):
                r = f()
                if f is a:
                    wa, ca = wa + r.seconds, ca + r.cpu_seconds
                else:
                    wb, cb = wb + r.seconds, cb + r.cpu_seconds
        if rnd == 0:
            continue
        res.wall_a.append(wa / reps)
        res.wall_b.append(wb / reps)
        res.cpu_a.append(ca / reps)
        res.cpu_b.append(cb / reps)
    return res


def ratio_line(label: str, p: Pairing, names: tuple[str, str], rounds: int, reps: int,
               target: float) -> tuple[str, bool]:
    """The printed line of a paired measurement against its target, and whether it met it."""
    ratio = p.ratio()
    ok = ratio <= target
    return (f"{label} {ratio:5.2f}x   "
            f"[{names[0]} {ms(statistics.median(p.wall_a))}, {names[1]} {ms(statistics.median(p.wall_b))}; "
            f"{rounds} rounds x {reps}; CPU-time ratio {p.cpu_ratio():.2f}x]   "
            f"target <= {target:g}x   {verdict(ok)}"), ok


def verdict(ok: bool) -> str:
    return "PASS" if ok else "FAIL"


def ms(x: float) -> str:
    return f"{x * 1000:.1f} ms"


# --------------------------------------------------------------------------- corpus

def ensure_corpus(corpus: Path) -> None:
    gen = [sys.executable, str(HERE / "gen_corpus.py")]
    if not (corpus / ".git").is_dir():
        print(f"generating corpus in {corpus} …", flush=True)
        subprocess.run(gen + [str(corpus)], check=True)
    staged = subprocess.run(["git", "diff", "--cached", "--name-only"], cwd=corpus,
                            check=True, stdout=subprocess.PIPE, text=True).stdout.split()
    if len(staged) != 10:
        subprocess.run(gen + [str(corpus), "--stage"], check=True)


def corpus_size(corpus: Path) -> tuple[int, int]:
    files = size = 0
    for dirpath, _, names in os.walk(corpus / "src"):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return files, size


def baseline_entries(path: Path) -> int:
    try:
        doc = json.loads(path.read_text(encoding="utf-8"))
        return len(doc.get("entries", {}))
    except (OSError, ValueError):
        return -1


# --------------------------------------------------------------------------- benches

ANSI = re.compile(r"\x1b\[[0-9;]*m")


def gate_summary(stderr: bytes) -> str:
    lines = [ANSI.sub("", l).strip() for l in stderr.decode("utf-8", "replace").splitlines()]
    for l in lines:
        if "violation(s) in" in l or l.startswith("KESTRANE: clean"):
            return l
    lines = [l for l in lines if l]
    return lines[-1] if lines else "(no output)"


def bench_staged(kbin: str, corpus: Path, env: dict, rounds: int, reps: int) -> tuple[str, bool]:
    cfg = corpus / STAGED_CONFIG
    bl = cfg.parent / "baseline.json"
    # A fresh baseline from the binary under test, as a project that adopted the gate has.
    bl.unlink(missing_ok=True)
    check(run_timed([kbin, "baseline", "--config", str(cfg)], corpus, env),
          "kestrane baseline (staged config)")
    gate_argv = [kbin, "--staged", "--config", str(cfg)]
    first = check(run_timed(gate_argv, corpus, env), "kestrane --staged", ok_status=(0, 1))
    print(f"  staged gate: status {first.status}; {gate_summary(first.stderr)}; "
          f"baseline holds {baseline_entries(bl)} entries")

    def gate():
        return check(run_timed(gate_argv, corpus, env), "kestrane --staged", ok_status=(0, 1))

    def gitdiff():
        return check(run_timed(["git", "diff", "--cached", "--name-only"], corpus, env), "git diff")

    return ratio_line("staged gate (10 files) / git diff --cached --name-only:", pairs(gate, gitdiff, rounds, reps),
                      ("kestrane", "git"), rounds, reps, TARGET_STAGED)


def prepare_range(corpus: Path, kbin: str, env: dict) -> tuple[Path, Path]:
    """Two clones of the corpus holding the same 50-file change: `diff` has it as ten
    commits on branch `feature` (base `bench-base`, with a committed baseline), `staged`
    has HEAD at the base and the same change staged."""
    work = HERE / "out" / "range"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    ranged, staged = work / "diff", work / "staged"
    genv = dict(env, GIT_AUTHOR_NAME="bench", GIT_AUTHOR_EMAIL="bench@example.com",
                GIT_COMMITTER_NAME="bench", GIT_COMMITTER_EMAIL="bench@example.com",
                GIT_AUTHOR_DATE="2026-01-01T00:00:00Z", GIT_COMMITTER_DATE="2026-01-01T00:00:00Z")

    def git(repo: Path, *args: str) -> str:
        return subprocess.run(["git", *args], cwd=repo, env=genv, check=True,
                              stdout=subprocess.PIPE, text=True).stdout

    subprocess.run(["git", "clone", "-q", "--shared", str(corpus), str(ranged)], check=True, env=genv)
    check(run_timed([kbin, "baseline", "--config", str(ranged / STAGED_CONFIG)], ranged, env),
          "kestrane baseline (range clone)")
    git(ranged, "add", "-f", "--", str(Path(STAGED_CONFIG).parent / "baseline.json"))
    git(ranged, "commit", "-q", "-m", "baseline")
    git(ranged, "branch", "bench-base")
    git(ranged, "checkout", "-q", "-b", "feature")
    tracked = [f for f in sorted(git(ranged, "ls-files", "--", "src").splitlines())
               if f.endswith(".ts") and ".test." not in f and ".spec." not in f]
    chosen = tracked[:: max(1, len(tracked) // 50)][:50]
    for c in range(10):
        for i, name in enumerate(chosen[c * 5:(c + 1) * 5]):
            with open(ranged / name, "a", encoding="utf-8") as f:
                f.write(f"\nexport function benchRange{c}x{i}(value: number): number {{\n  return value + {c};\n}}\n")
        git(ranged, "commit", "-q", "-am", f"bench change {c}")
    subprocess.run(["git", "clone", "-q", "--shared", "-b", "feature", str(ranged), str(staged)],
                   check=True, env=genv)
    git(staged, "fetch", "-q", "origin", "bench-base:bench-base")
    git(staged, "reset", "-q", "--soft", "bench-base")
    return ranged, staged


def bench_diff(kbin: str, corpus: Path, env: dict, rounds: int, reps: int) -> tuple[str, bool]:
    ranged, staged = prepare_range(corpus, kbin, env)
    diff_argv = [kbin, "--diff", "bench-base", "--config", str(ranged / STAGED_CONFIG)]
    staged_argv = [kbin, "--staged", "--config", str(staged / STAGED_CONFIG)]
    for argv, repo, what in ((diff_argv, ranged, "--diff"), (staged_argv, staged, "--staged")):
        first = check(run_timed(argv, repo, env), f"kestrane {what}", ok_status=(0, 1))
        print(f"  {what} over the 50-file change: status {first.status}; {gate_summary(first.stderr)}")

    def diff():
        return check(run_timed(diff_argv, ranged, env), "kestrane --diff", ok_status=(0, 1))

    def gate():
        return check(run_timed(staged_argv, staged, env), "kestrane --staged", ok_status=(0, 1))

    return ratio_line("--diff (10 commits, 50 files) / --staged (same 50):  ", pairs(diff, gate, rounds, reps),
                      ("diff", "staged"), rounds, reps, TARGET_DIFF)


def bench_baseline(kbin: str, corpus: Path, env: dict, rounds: int, union: str,
                   rg: str) -> tuple[list[str], bool]:
    cfg = corpus / ALL_CONFIG
    bl = cfg.parent / "baseline.json"
    kargv = [kbin, "baseline", "--config", str(cfg)]
    rargv = [rg, "--no-config", "-P", "-j1", "-c", "-e", union, "src"]

    rss: list[int] = []

    def kestrane():
        bl.unlink(missing_ok=True)
        r = check(run_timed(kargv, corpus, env), "kestrane baseline")
        if not bl.exists():
            raise CannotRun("kestrane baseline exited 0 but wrote no baseline.json")
        rss.append(r.maxrss_kib)
        return r

    def ripgrep():
        return check(run_timed(rargv, corpus, env), "rg", ok_status=(0, 1))

    # The read floor: every file the scan reads, read once by cat into /dev/null.
    cat_argv = ["cat", *sorted(str(p.relative_to(corpus)) for p in (corpus / "src").rglob("*") if p.is_file())]

    def read_floor():
        return check(run_timed(cat_argv, corpus, env, discard_stdout=True), "cat")

    first = kestrane()
    out = first.stdout.decode("utf-8", "replace").strip()
    notes = [l for l in first.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
    print(f"  baseline: {out or '(no output)'}")
    for note in notes[:5]:
        print(f"    {note}")
    rg_first = ripgrep()
    hits = sum(int(l.rsplit(b":", 1)[1]) for l in rg_first.stdout.splitlines() if b":" in l)
    print(f"  rg: {hits} matching lines in {len(rg_first.stdout.splitlines())} files; "
          f"kestrane baseline: {baseline_entries(bl)} entries")
    rss.clear()

    floor = pairs(kestrane, read_floor, rounds, 1)
    ok_f = floor.ratio() <= TARGET_READ_FLOOR
    p = pairs(kestrane, ripgrep, rounds, 1)
    ratio = p.ratio()
    ok_t = ratio <= TARGET_BASELINE
    peak = max(rss) / 1024.0
    ok_m = peak < TARGET_RSS_MIB
    return [
        ratio_line("baseline, all packs / cat of the same files:       ", floor, ("kestrane", "cat"), rounds, 1,
                   TARGET_READ_FLOOR)[0],
        (f"baseline, all packs / rg -P -j1 -c union:          {ratio:5.2f}x   "
         f"[kestrane {ms(statistics.median(p.wall_a))}, rg {ms(statistics.median(p.wall_b))}; "
         f"{rounds} rounds; CPU-time ratio {p.cpu_ratio():.2f}x]   target <= {TARGET_BASELINE:g}x   {verdict(ok_t)}"),
        (f"baseline peak RSS:                                  {peak:5.1f} MiB "
         f"[median {statistics.median(rss) / 1024.0:.1f} MiB over {len(rss)} runs]"
         f"   target < {TARGET_RSS_MIB:g} MiB   {verdict(ok_m)}"),
    ], ok_t and ok_m and ok_f


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", type=Path, default=HERE / "out" / "corpus")
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(REPO / "build" / "kestrane")))
    ap.add_argument("--rounds", type=int, default=9, help="timed rounds after one warm-up")
    ap.add_argument("--staged-reps", type=int, default=5,
                    help="runs of each staged command per round (they take milliseconds)")
    ap.add_argument("--only", choices=["staged", "diff", "baseline"])
    ap.add_argument("--print-union", action="store_true",
                    help="print the rg pattern for the all-packs configuration and exit")
    ap.add_argument("--check-union", action="store_true",
                    help="check the rewritten patterns against the rules' canaries and exit")
    a = ap.parse_args()

    corpus = a.corpus.resolve()
    try:
        if a.print_union:
            cfg = corpus / ALL_CONFIG
            print(union_pattern(load_rules(cfg)))
            return 0
        if a.check_union:
            rg = shutil.which("rg")
            if rg is None:
                raise CannotRun("ripgrep (rg) is not on PATH")
            cfg = corpus / ALL_CONFIG
            return 1 if check_union(load_rules(cfg), rg) else 0
        kbin = str(Path(a.bin).resolve())
        if not os.access(kbin, os.X_OK):
            raise CannotRun(f"no kestrane binary at {kbin} (build it, or set KESTRANE_BIN)")
        rg = shutil.which("rg")
        if rg is None and a.only not in ("staged", "diff"):
            raise CannotRun("ripgrep (rg) is not on PATH")
        ensure_corpus(corpus)
        rules = load_rules(corpus / ALL_CONFIG)
        union = union_pattern(rules)

        # Runs get a private HOME so that incident logs land there, not in the user's.
        home = Path(tempfile.mkdtemp(prefix="kestrane-bench-home-"))
        env = dict(os.environ, HOME=str(home))
        env.pop("KESTRANE_MODEL", None)

        files, size = corpus_size(corpus)
        print(f"kestrane bench: {kbin}")
        print(f"corpus: {corpus} ({files} files, {size / 1e6:.1f} MB under src/); "
              f"{len(rules)} regex rules in the all-packs union")
        results: list[str] = []
        if a.only in (None, "staged"):
            line, _ = bench_staged(kbin, corpus, env, a.rounds, a.staged_reps)
            results.append(line)
        if a.only in (None, "diff"):
            line, _ = bench_diff(kbin, corpus, env, a.rounds, a.staged_reps)
            results.append(line)
        if a.only in (None, "baseline"):
            lines, _ = bench_baseline(kbin, corpus, env, a.rounds, union, rg)
            results.extend(lines)
        shutil.rmtree(home, ignore_errors=True)
    except CannotRun as e:
        print(f"compare.py: cannot run: {e}", file=sys.stderr)
        return 2
    except subprocess.CalledProcessError as e:
        print(f"compare.py: cannot run: {e}", file=sys.stderr)
        return 2

    print()
    for line in results:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
