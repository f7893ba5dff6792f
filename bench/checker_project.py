#!/usr/bin/env python3
"""Make the generated corpus a TypeScript project the external checkers accept.

    checker_project.py <outdir> [--force]          generate (or reuse) the project
    checker_project.py <outdir> --stage [--files 1000]

The first form runs gen_corpus.py's generator (7,000 files, default seed) into
<outdir> and adds, in a second commit, what tsc, knip, jscpd, dependency-cruiser and
type-coverage need: package.json with the packages the code imports, tsconfig.json
(`@/*` paths, `incremental`), an ambient declaration file for those packages and JSX
(they are not installed), knip.json and .dependency-cruiser.cjs. node_modules is a
link to this checkout's node_modules, so the gate finds the pinned tools in
<outdir>/node_modules/.bin as it would in a real project.

The second form restores src/ to HEAD and stages a commit that modifies --files
existing .ts/.tsx files (a helper function appended to each), chosen with a fixed seed.

Standard library only; the output depends only on the seeds.
"""

from __future__ import annotations

import argparse
import os
import random
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
sys.path.insert(0, str(HERE))
import gen_corpus  # noqa: E402

REPO = HERE.parent
STAGE_SEED = 20261214
MARKER = ".checker-project"  # its presence says the project commit was made

PACKAGE_JSON = """\
{
  "name": "checkers-monorepo",
  "private": true,
  "type": "module",
  "dependencies": {
    "@testing-library/react": "^16.0.0",
    "hono": "^4.6.0",
    "react": "^18.3.0",
    "react-i18next": "^15.0.0"
  },
  "devDependencies": {
    "typescript": "5.9.3",
    "vitest": "^2.1.0"
  }
}
"""

TSCONFIG = """\
{
  "compilerOptions": {
    "target": "ES2022",
    "lib": ["ES2022", "DOM", "DOM.Iterable"],
    "module": "ESNext",
    "moduleResolution": "Bundler",
    "jsx": "preserve",
    "strict": true,
    "skipLibCheck": true,
    "noEmit": true,
    "incremental": true,
    "tsBuildInfoFile": ".cache/tsconfig.tsbuildinfo",
    "types": [],
    "baseUrl": ".",
    "paths": { "@/*": ["src/*"] }
  },
  "include": ["src", "types"]
}
"""

# The imported packages are not installed: shorthand ambient modules make their
# exports `any`, and JSX elements are typed loosely, as a project's own shims would.
AMBIENT = """\
declare module 'react';
declare module 'react-i18next';
declare module 'hono';
declare module 'vitest';
declare module '@testing-library/react';
declare module '@/components/ui';
declare module '@/lib/*';

declare namespace JSX {
  interface IntrinsicElements {
    [name: string]: any;
  }
  type Element = any;
}
"""


def globals_d_ts() -> str:
    """Global stand-ins for the names the generated code uses without importing them
    (shared helpers, entity types, row components): without them tsc would report a
    hundred thousand "cannot find name" errors, where a real project has few."""
    classes = ["ApiError", "HttpClient", "Transaction", "Database", "Clock"]
    for e in gen_corpus.ENTITIES:
        classes.append(e)
        classes.extend(e + suffix for suffix in gen_corpus.COMPONENT_SUFFIXES)
    values = ["t", "sleep", "byPriority", "byDate", "byName", "toApiError", "isAbortError",
              "statusTone", "formatNumber", "visibleRows", "audit", "fallbackDb", "testEnv",
              "fakeContext", "app"]
    out = ["// Globals the generated code leans on; see checker_project.py.\n",
           "type Status = any;\ntype CurrencyCode = any;\ntype Locale = any;\n"]
    out += [f"declare class {name} {{ constructor(...args: any[]); [key: string]: any }}\n" for name in classes]
    out += [f"declare const {name}: any;\n" for name in values]
    return "".join(out)


KNIP_JSON = """\
{
  "$schema": "https://unpkg.com/knip@5/schema.json",
  "entry": ["src/pages/**/*.tsx", "src/worker/**/*.ts"],
  "project": ["src/**/*.{ts,tsx}"]
}
"""

DEPCRUISE = """\
/** Layering rules of the generated monorepo. */
module.exports = {
  forbidden: [
    { name: 'no-circular', severity: 'warn', from: {}, to: { circular: true } },
    {
      name: 'utils-stay-low',
      severity: 'error',
      from: { path: '^src/utils/' },
      to: { path: '^src/(features|components|pages|services|worker)/' },
    },
    {
      name: 'types-are-leaves',
      severity: 'error',
      from: { path: '^src/types/' },
      to: { path: '^src/(features|components|pages|services|hooks|worker)/' },
    },
    {
      name: 'no-pages-from-components',
      severity: 'warn',
      from: { path: '^src/components/' },
      to: { path: '^src/pages/' },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    enhancedResolveOptions: { extensions: ['.ts', '.tsx', '.js'] },
  },
};
"""

GITIGNORE_EXTRA = ".cache/\n"


def build(out: Path, force: bool = False) -> bool:
    """Generate the project unless <out> already holds it; True when it was generated."""
    if not force and (out / MARKER).is_file() and (out / ".git").is_dir():
        ensure_tools_link(out)
        return False
    gen_corpus.generate(out, gen_corpus.DEFAULT_FILES, gen_corpus.DEFAULT_SEED, force=True, parseable=True)
    files = {
        "package.json": PACKAGE_JSON,
        "tsconfig.json": TSCONFIG,
        "types/ambient.d.ts": AMBIENT,
        "types/globals.d.ts": globals_d_ts(),
        "knip.json": KNIP_JSON,
        ".dependency-cruiser.cjs": DEPCRUISE,
        MARKER: "checker benchmark project\n",
    }
    for name, text in files.items():
        path = out / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    with open(out / ".gitignore", "a", encoding="utf-8") as f:
        f.write(GITIGNORE_EXTRA)
    env = gen_corpus.git_env()
    gen_corpus.git(out, "add", "--", ".gitignore", *files, env=env)
    gen_corpus.git(out, "commit", "-q", "-m", "Project files for the checkers", env=env)
    ensure_tools_link(out)
    return True


def ensure_tools_link(out: Path) -> None:
    link = out / "node_modules"
    target = REPO / "node_modules"
    if not (target / ".bin").is_dir():
        sys.exit(f"checker_project: {target} is missing; run scripts/setup first")
    if link.is_symlink() and os.readlink(link) == str(target):
        return
    if link.is_symlink():
        link.unlink()
    link.symlink_to(target, target_is_directory=True)


def stage(out: Path, count: int, seed: int = STAGE_SEED) -> list[str]:
    """Stage `count` modified files (src/ restored to HEAD first); returns their paths."""
    env = gen_corpus.git_env()
    gen_corpus.git(out, "reset", "-q", "--", "src", env=env)
    gen_corpus.git(out, "checkout", "-q", "HEAD", "--", "src", env=env)
    gen_corpus.git(out, "clean", "-fdq", "--", "src", env=env)
    tracked = sorted(gen_corpus.git(out, "ls-files", "--", "src").splitlines())
    tracked = [p for p in tracked if p.endswith((".ts", ".tsx"))]
    r = random.Random(seed)
    chosen = sorted(r.sample(tracked, min(count, len(tracked))))
    for i, path in enumerate(chosen):
        c = gen_corpus.Ctx(random.Random(r.getrandbits(64)), r.choice(gen_corpus.ENTITIES),
                           r.choice(gen_corpus.FEATURES))
        c.counter = 1000 + i
        with open(out / path, "a", encoding="utf-8", newline="") as f:
            f.write("\n" + gen_corpus.chunk_util(c))
    # Paths go through stdin: a thousand of them would make a long command line.
    subprocess.run(["git", "add", "--pathspec-from-file=-", "--pathspec-file-nul"], cwd=out, env=env,
                   input="\0".join(chosen).encode("utf-8"), check=True)
    return chosen


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir", type=Path)
    ap.add_argument("--force", action="store_true", help="regenerate even if the project exists")
    ap.add_argument("--stage", action="store_true", help="stage the modification commit")
    ap.add_argument("--files", type=int, default=1000, help="files the staged commit modifies")
    a = ap.parse_args()
    out = a.outdir.resolve()
    if a.stage:
        print(f"checker_project: staged {len(stage(out, a.files))} modified files in {out}")
    else:
        made = build(out, a.force)
        print(f"checker_project: {'generated' if made else 'reusing'} {out}")


if __name__ == "__main__":
    main()
