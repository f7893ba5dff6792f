#!/usr/bin/env python3
"""Generate a git repository with a long history for the audit benchmark.

    audit_gen_repo.py <outdir> [--commits 5000] [--files 2000] [--modules 40] [--seed N] [--force]

The repository (written with one `git fast-import`, then checked out) holds
`src/m00` ... `src/mNN`, --files TypeScript files spread evenly over --modules modules,
and --commits commits by eight authors over the last 180 days: the first adds every
file, the rest touch one to eight files each (mostly inside one module, now and then a
pair of files in two modules that keep changing together, and every 250th commit a
30-file bulk change). Each touch appends a function or rewrites a line, so files grow.
`.kestrane/config.toml` enables the packs `init` writes; no checkers are configured.

Dates are relative to now, so a 90-day window always covers about half the history.
"""

from __future__ import annotations

import argparse
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path

AUTHORS = ["Ann", "Bob", "Chen", "Dana", "Eli", "Fay", "Gus", "Hana"]
CONFIG = 'baseline = ["no-stubs", "ts-suppress", "as-any"]\n'


def initial_text(rng: random.Random, module: int, index: int) -> list[str]:
    lines = [f'import {{ helper }} from "../m{(module + 1) % 40:02d}/f000";', ""]
    for k in range(rng.randrange(3, 12)):
        if rng.random() < 0.5:
            lines += [f"export function fn{k}(value: number): number {{",
                      f"  return helper(value) + {k}; // module {module} file {index}", "}", ""]
        else:
            lines += [f"export const item{k} = (x: string) => x.repeat({k});", ""]
    if rng.random() < 0.05:
        lines.append("const loose = data as any;")
    return lines


def blob(text: str) -> bytes:
    data = text.encode()
    return b"data %d\n" % len(data) + data + b"\n"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("--commits", type=int, default=5000)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--modules", type=int, default=40)
    ap.add_argument("--seed", type=int, default=11)
    ap.add_argument("--force", action="store_true")
    args = ap.parse_args()
    out = Path(args.outdir)
    if out.exists():
        if not args.force:
            print(f"{out} exists (use --force)", file=sys.stderr)
            return 2
        shutil.rmtree(out)
    out.mkdir(parents=True)
    subprocess.run(["git", "init", "-q", "-b", "main", str(out)], check=True)

    rng = random.Random(args.seed)
    per_module = max(1, args.files // args.modules)
    paths = [f"src/m{m:02d}/f{i:03d}.ts" for m in range(args.modules) for i in range(per_module)]
    texts = {p: initial_text(rng, int(p[5:7]), int(p[-6:-3])) for p in paths}
    by_module = [paths[m * per_module:(m + 1) * per_module] for m in range(args.modules)]
    partners = [(rng.choice(paths), rng.choice(paths)) for _ in range(30)]

    now = int(time.time())
    start = now - 180 * 86400
    step = (180 * 86400 - 3600) // max(1, args.commits)
    stream = bytearray()

    def commit(n: int, author: str, changed: list[str], extra: dict[str, str] | None = None) -> None:
        when = start + n * step
        stream.extend(b"commit refs/heads/main\n")
        stream.extend(f"author {author} <{author.lower()}@example.com> {when} +0000\n".encode())
        stream.extend(f"committer {author} <{author.lower()}@example.com> {when} +0000\n".encode())
        stream.extend(blob(f"change {n}"))
        if n == 0:
            stream.extend(b"deleteall\n")
        for path in changed:
            stream.extend(f"M 100644 inline {path}\n".encode())
            stream.extend(blob("\n".join(texts[path]) + "\n"))
        for path, text in (extra or {}).items():
            stream.extend(f"M 100644 inline {path}\n".encode())
            stream.extend(blob(text))
        stream.extend(b"\n")

    commit(0, "Ann", paths, {".kestrane/config.toml": CONFIG})
    for n in range(1, args.commits):
        module = rng.randrange(args.modules)
        author = AUTHORS[module % len(AUTHORS)] if rng.random() < 0.7 else rng.choice(AUTHORS)
        if n % 250 == 0:
            changed = rng.sample(paths, 30)
        elif rng.random() < 0.15:
            changed = list(rng.choice(partners))
        else:
            changed = rng.sample(by_module[module], rng.randrange(1, 9))
        for path in set(changed):
            lines = texts[path]
            if rng.random() < 0.6:
                lines += [f"export const added{n} = (v: number) => v * {n};"]
            else:
                k = rng.randrange(len(lines))
                lines[k] = lines[k] + f" // touched {n}"
        commit(n, author, sorted(set(changed)))

    subprocess.run(["git", "fast-import", "--quiet"], cwd=out, input=bytes(stream), check=True)
    subprocess.run(["git", "checkout", "-q", "-f", "main"], cwd=out, check=True)
    count = subprocess.run(["git", "rev-list", "--count", "HEAD"], cwd=out, check=True,
                           capture_output=True, text=True).stdout.strip()
    print(f"{out}: {count} commits, {len(paths)} files in {args.modules} modules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
