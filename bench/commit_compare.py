#!/usr/bin/env python3
"""Time a real `git commit` through the hook that `kestrane init` installs.

    commit_compare.py [--bin PATH] [--rounds 9] [--reps 3] [--only commit|launcher|structural|parts]

A 5,000-file TypeScript repository is generated deterministically under
bench/out/commit (gen_corpus.py --files 5000), with every built-in pack and UX sub-module
on, a committed baseline, and kestrane installed the way a user installs it: the binary
under test copied into a prefix (bench/out/commit-prefix/bin), the launcher, hooks and
rules beside it (share/kestrane), then `kestrane init` in the repository, which writes
the pre-commit hook. ast-grep (the project's pinned copy) is on the PATH. A 10-file
commit is staged (gen_corpus.py --stage).

  commit      `git commit` (the hook runs node, the launcher, the gate) against
              `git commit --no-verify` followed by `node -e 0`: node's own start-up is a
              cost the hook's fixed text brings, everything else is ours. target <= 1.25x
  launcher    `node <launcher> --staged ...` against `node -e 0` plus the binary alone
              on the same commit: what the launcher adds.          target <= 10 ms
  structural  the staged gate with ast-grep on the PATH against the same gate without
              it, on the 10-file commit and on a 1,000-file commit: the structural
              rules' share of a commit.                             (reported)
  parts       the same commit with the hook cut short at each step: where the time
              goes.                                                 (reported)

Each commit is undone with `git reset --soft HEAD~1` between runs, outside the timing.
Pairs alternate as in compare.py; figures are medians of per-round wall-time ratios.
Runs get a private HOME. Exit status 0 when everything ran, 2 when something could not.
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

from compare import CannotRun, Pairing, Run, check, ms, pairs, ratio_line, run_timed

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
OUT = HERE / "out"
CONFIG = ".kestrane/config.toml"
FILES = 5000
TARGET_COMMIT = 1.25
TARGET_LAUNCHER_MS = 10.0


def git(repo: Path, *args: str, env: dict) -> str:
    return subprocess.run(["git", *args], cwd=repo, env=env, check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def install_prefix(kbin: str) -> Path:
    """The layout `cmake --install` makes, holding the binary under test."""
    prefix = OUT / "commit-prefix"
    shutil.rmtree(prefix, ignore_errors=True)
    share = prefix / "share" / "kestrane"
    (prefix / "bin").mkdir(parents=True)
    shutil.copy2(kbin, prefix / "bin" / "kestrane")
    for part in ("bin", "hooks", "skills", "rules"):
        shutil.copytree(REPO / part, share / part, symlinks=True)
    return prefix


def tool_path(env: dict) -> str:
    """A directory with the project's pinned ast-grep, ahead of the inherited PATH."""
    ast_grep = REPO / "node_modules" / ".bin" / "ast-grep"
    if not ast_grep.exists():
        raise CannotRun(f"{ast_grep} is missing (run scripts/setup)")
    tools = OUT / "commit-tools"
    tools.mkdir(parents=True, exist_ok=True)
    link = tools / "ast-grep"
    if not link.is_symlink():
        link.symlink_to(ast_grep.resolve())
    return f"{tools}:{env.get('PATH', '')}"


def prepare(kbin: str, env: dict) -> tuple[Path, Path]:
    repo = OUT / "commit"
    genv = env
    if not (repo / ".git").is_dir():
        subprocess.run([sys.executable, str(HERE / "gen_corpus.py"), str(repo), "--files", str(FILES), "--force"],
                       check=True, stdout=subprocess.DEVNULL)
    prefix = install_prefix(kbin)
    k = str(prefix / "bin" / "kestrane")
    # init keeps the generated all-packs configuration and installs the pre-commit hook.
    check(run_timed([k, "init"], repo, env), "kestrane init")
    git(repo, "reset", "-q", "--", "src", env=genv)
    git(repo, "checkout", "-q", "HEAD", "--", "src", env=genv)
    git(repo, "clean", "-fdq", "--", "src", env=genv)
    (repo / ".kestrane" / "baseline.json").unlink(missing_ok=True)
    check(run_timed([k, "baseline", "--config", CONFIG], repo, env), "kestrane baseline")
    git(repo, "add", "-A", "--", ".kestrane", env=genv)
    if git(repo, "diff", "--cached", "--name-only", env=genv).strip():
        git(repo, "commit", "-q", "--no-verify", "-m", "kestrane baseline", env=genv)
    subprocess.run([sys.executable, str(HERE / "gen_corpus.py"), str(repo), "--stage"], check=True,
                   stdout=subprocess.DEVNULL)
    return repo, prefix


def summed(*runs: Run) -> Run:
    return Run(sum(r.seconds for r in runs), sum(r.cpu_seconds for r in runs), max(r.maxrss_kib for r in runs),
               max(r.status for r in runs), b"".join(r.stdout for r in runs), b"".join(r.stderr for r in runs))


def committing(repo: Path, env: dict, *extra: str):
    """A commit of what is staged, undone afterwards (untimed) so that the next run
    commits the same."""
    def run() -> Run:
        r = check(run_timed(["git", "commit", "-q", *extra, "-m", "bench"], repo, env), "git commit " + " ".join(extra))
        git(repo, "reset", "-q", "--soft", "HEAD~1", env=env)
        return r
    return run


def bench_commit(repo: Path, env: dict, rounds: int, reps: int) -> tuple[str, bool]:
    hooked = committing(repo, env)
    first = hooked()
    print(f"  git commit through the hook: status {first.status}; "
          f"{first.stderr.decode('utf-8', 'replace').strip().splitlines()[-1:] or ['(quiet)']}")
    plain = committing(repo, env, "--no-verify")

    def plain_then_node() -> Run:
        return summed(plain(), check(run_timed(["node", "-e", "0"], repo, env), "node -e 0"))

    return ratio_line("git commit (hook) / git commit --no-verify + node -e 0:", pairs(hooked, plain_then_node,
                      rounds, reps), ("hook", "plain+node"), rounds, reps, TARGET_COMMIT)


def bench_launcher(repo: Path, prefix: Path, env: dict, rounds: int, reps: int) -> tuple[str, bool]:
    launcher = str(prefix / "share" / "kestrane" / "bin" / "kestrane")
    binary = str(prefix / "bin" / "kestrane")
    gate = ["--staged", "--config", str(repo / CONFIG)]
    through = lambda: check(run_timed(["node", launcher, *gate], repo, env), "launcher")
    alone = lambda: summed(check(run_timed(["node", "-e", "0"], repo, env), "node -e 0"),
                           check(run_timed([binary, *gate], repo, env), "kestrane"))
    p: Pairing = pairs(through, alone, rounds, reps)
    added = [a - b for a, b in zip(p.wall_a, p.wall_b)]
    extra = statistics.median(added) * 1000
    ok = extra <= TARGET_LAUNCHER_MS
    return (f"launcher + binary - (node -e 0 + binary alone):     {extra:5.1f} ms  "
            f"[launcher run {ms(statistics.median(p.wall_a))}, node + binary {ms(statistics.median(p.wall_b))}; "
            f"{rounds} rounds x {reps}]   target <= {TARGET_LAUNCHER_MS:g} ms   {'PASS' if ok else 'FAIL'}"), ok


def bench_parts(repo: Path, prefix: Path, env: dict, rounds: int) -> list[str]:
    """Where a hooked commit's time goes: the same commit with the hook cut short at each
    step (none; the block's shell and `git rev-parse`; then `node -e 0`; then the launcher
    starting /bin/true; the shell and the binary without node; the installed hook), the
    variants alternating round by round. The hook is put back afterwards."""
    hook = repo / ".git" / "hooks" / "pre-commit"
    installed = hook.read_text()
    launcher = prefix / "share" / "kestrane" / "bin" / "kestrane"
    binary = prefix / "bin" / "kestrane"
    node = shutil.which("node", path=env["PATH"]) or "node"
    shell = "#!/usr/bin/env bash\nKESTRANE_ROOT=$(git rev-parse --show-toplevel 2>/dev/null)\n"
    variants = {
        "no hook": None,
        "shell + rev-parse": shell,
        "+ node -e 0": shell + f"'{node}' -e 0\n",
        "+ launcher (binary: /bin/true)": shell + f"KESTRANE_BIN=/bin/true '{node}' '{launcher}' --staged\n",
        "shell + binary, no node": shell + f"'{binary}' --staged --config \"$KESTRANE_ROOT/{CONFIG}\"\n",
        "installed hook": installed,
    }
    times: dict[str, list[float]] = {name: [] for name in variants}
    try:
        for rnd in range(rounds + 1):
            order = list(variants.items())
            for name, text in (order if rnd % 2 == 0 else order[::-1]):
                if text is None:
                    hook.unlink(missing_ok=True)
                else:
                    hook.write_text(text)
                    hook.chmod(0o755)
                run = committing(repo, env)()
                if rnd > 0:
                    times[name].append(run.seconds)
    finally:
        hook.write_text(installed)
        hook.chmod(0o755)
    lines = [f"a hooked commit, step by step ({rounds} rounds, medians):"]
    for name, values in times.items():
        lines.append(f"  {name:34s} {ms(statistics.median(values))}")
    return lines


def stage_many(repo: Path, env: dict, count: int) -> None:
    """`count` tracked TypeScript files each get a clean function appended and staged."""
    subprocess.run([sys.executable, str(HERE / "gen_corpus.py"), str(repo), "--stage"], check=True,
                   stdout=subprocess.DEVNULL)
    tracked = [p for p in sorted(git(repo, "ls-files", "--", "src", env=env).splitlines())
               if p.endswith((".ts", ".tsx")) and ".test." not in p]
    chosen = tracked[:: max(1, len(tracked) // count)][:count]
    for i, name in enumerate(chosen):
        with open(repo / name, "a", encoding="utf-8") as f:
            f.write(f"\nexport function benchStaged{i}(value: number): number {{\n  return value + {i};\n}}\n")
    git(repo, "add", "--", *chosen, env=env)


def bench_structural(repo: Path, prefix: Path, env: dict, rounds: int, reps: int) -> list[str]:
    binary = str(prefix / "bin" / "kestrane")
    gate = [binary, "--staged", "--config", str(repo / CONFIG)]
    without = dict(env, PATH=env["PATH"].split(":", 1)[1])  # the tools directory removed
    if shutil.which("ast-grep", path=without["PATH"]):
        raise CannotRun("ast-grep is on the inherited PATH too; the structural share cannot be measured")
    lines = []
    for count in (10, 1000):
        if count != 10:
            stage_many(repo, env, count)
        staged = len(git(repo, "diff", "--cached", "--name-only", env=env).splitlines())
        on = lambda: check(run_timed(gate, repo, env), "kestrane --staged", ok_status=(0, 1))
        off = lambda: check(run_timed(gate, repo, without), "kestrane --staged", ok_status=(0, 1))
        p = pairs(on, off, rounds, reps)
        share = [(a - b) / a for a, b in zip(p.wall_a, p.wall_b)]
        lines.append(f"structural rules on a {staged}-file commit: {statistics.median(share) * 100:4.0f}% of the gate "
                     f"[with ast-grep {ms(statistics.median(p.wall_a))}, without {ms(statistics.median(p.wall_b))}; "
                     f"{rounds} rounds x {reps}]")
    # Back to the 10-file commit the other measurements use.
    subprocess.run([sys.executable, str(HERE / "gen_corpus.py"), str(repo), "--stage"], check=True,
                   stdout=subprocess.DEVNULL)
    return lines


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.environ.get("KESTRANE_BIN", str(REPO / "build-bench" / "kestrane")))
    ap.add_argument("--rounds", type=int, default=9, help="timed rounds after one warm-up")
    ap.add_argument("--reps", type=int, default=3, help="runs of each command per round")
    ap.add_argument("--only", choices=["commit", "launcher", "structural", "parts"])
    a = ap.parse_args()
    kbin = str(Path(a.bin).resolve())
    home = Path(tempfile.mkdtemp(prefix="kestrane-bench-home-"))
    try:
        if not os.access(kbin, os.X_OK):
            raise CannotRun(f"no kestrane binary at {kbin} (build it, or set KESTRANE_BIN)")
        env = dict(os.environ, HOME=str(home), GIT_AUTHOR_NAME="bench", GIT_AUTHOR_EMAIL="bench@example.com",
                   GIT_COMMITTER_NAME="bench", GIT_COMMITTER_EMAIL="bench@example.com")
        for name in ("KESTRANE_BIN", "KESTRANE_MODEL", "KESTRANE_PATH_TOOLS_ONLY"):
            env.pop(name, None)
        env["PATH"] = tool_path(env)
        repo, prefix = prepare(kbin, env)
        print(f"kestrane bench: {kbin} installed in {prefix}")
        print(f"repository: {repo} ({FILES} files, every pack and UX sub-module, baseline committed)")
        results = []
        if a.only in (None, "commit"):
            results.append(bench_commit(repo, env, a.rounds, a.reps)[0])
        if a.only in (None, "launcher"):
            results.append(bench_launcher(repo, prefix, env, a.rounds, a.reps)[0])
        if a.only in (None, "structural"):
            results.extend(bench_structural(repo, prefix, env, a.rounds, a.reps))
        if a.only in (None, "parts"):
            results.extend(bench_parts(repo, prefix, env, a.rounds))
    except (CannotRun, subprocess.CalledProcessError) as e:
        print(f"commit_compare.py: cannot run: {e}", file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print()
    for line in results:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
