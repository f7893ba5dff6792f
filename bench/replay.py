#!/usr/bin/env python3
"""Replays a repository's last commits through the gate under two configurations.

    bench/replay.py <repository> [--commits 100] [--bin build/release/kestrane] [--out DIR]

The repository is cloned into the output directory (default bench/out/replay/<name>).
For every commit C of the window, each configuration sees two staged runs:

  before: HEAD = C, index = C^ (the files C touches, as they were before it);
  after:  HEAD = C^, index = C (the commit being made).

A commit is blocked when the "after" run has a blocking finding (SARIF level "error")
whose line hash the "before" run does not have: a finding the commit brought, as a
baseline taken just before it would show. Checkers are off in both configurations: the
comparison is about rules. The two configurations:

  old: the packs `init` wrote before (no-stubs, ts-suppress, as-any);
  new: what `init` writes now (kestrane init in a scratch repository, roots and
       extensions replaced by the ones detected here, checkers dropped).

Prints, per configuration, the number of blocked commits, then every commit the new
configuration blocks with the findings that block it, marked "new rule" when no old
rule found anything there, for a person to judge.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

OLD_IDS = {"no-stubs-placeholder", "ts-suppress-added", "as-any-cast"}
# Structural rules that report a fault an old regex rule also reports, under its id.
TWINS = {"type-escape-any": "as-any-cast", "type-escape-suppression": "ts-suppress-added",
         "stub-not-implemented": "no-stubs-placeholder", "stub-placeholder-return": "no-stubs-placeholder"}


def git(repo, *args, check=True):
    return subprocess.run(["git", "-C", repo, *args], capture_output=True, text=True, check=check).stdout


def init_config(binary, roots, exts):
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["git", "init", "-q", scratch], check=True)
        os.makedirs(os.path.join(scratch, "src"))
        open(os.path.join(scratch, "src", "a.ts"), "w").write("export const a = 1;\n")
        env = dict(os.environ, HOME=scratch)
        subprocess.run([binary, "init"], cwd=scratch, env=env, capture_output=True, check=True)
        text = open(os.path.join(scratch, ".kestrane", "config.toml")).read()
    text = re.sub(r"(?m)^roots = .*$", "roots = " + json.dumps(roots), text)
    text = re.sub(r"(?m)^exts = .*$", "exts = " + json.dumps(exts), text)
    text = re.sub(r"(?ms)^\[checkers\.[^\]]*\]\n(?:[^\[\n][^\n]*\n)*\n?", "", text)
    return text


def old_config(roots, exts):
    return ("roots = %s\nexts = %s\nbaseline = [\"no-stubs\", \"ts-suppress\", \"as-any\"]\n"
            "[gate]\nfile = [\"critical\", \"high\"]\nstaged = [\"critical\", \"high\"]\n") % (
                json.dumps(roots), json.dumps(exts))


def findings(binary, repo, config, home):
    # A home of its own: a blocked run records incidents there, not in the user's log.
    run = subprocess.run([binary, "--staged", "--config", config, "--format", "sarif"], cwd=repo,
                         capture_output=True, text=True, env=dict(os.environ, HOME=home))
    doc = json.loads(run.stdout)
    if "ast-grep binary not found" in run.stderr:
        sys.exit("ast-grep is not on PATH: the structural rules would not run (add node_modules/.bin)")
    out = {}
    for result in doc["runs"][0]["results"]:
        if result["level"] != "error":
            continue
        location = result["locations"][0]["physicalLocation"]
        region = location.get("region", {})
        key = result["partialFingerprints"]["lineHash/v1"]
        out[key] = (result["ruleId"], location["artifactLocation"]["uri"], region.get("startLine", 0),
                    region.get("snippet", {}).get("text", ""))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("repository")
    parser.add_argument("--commits", type=int, default=100)
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "release", "kestrane"))
    parser.add_argument("--roots", nargs="+", default=["src"])
    parser.add_argument("--exts", nargs="+", default=[".ts", ".tsx", ".mts", ".cts"])
    parser.add_argument("--out")
    args = parser.parse_args()
    binary = os.path.abspath(args.bin)
    name = os.path.basename(os.path.normpath(args.repository.rstrip("/").removesuffix("/repo")))
    out = args.out or os.path.join(os.path.dirname(__file__), "out", "replay", name)
    if not os.path.isdir(out):
        subprocess.run(["git", "clone", "-q", args.repository, out], check=True)
    configs = {"old": old_config(args.roots, args.exts), "new": init_config(binary, args.roots, args.exts)}
    for label, text in configs.items():
        os.makedirs(os.path.join(out, ".kestrane-" + label), exist_ok=True)
        open(os.path.join(out, ".kestrane-" + label, "config.toml"), "w").write(text)
    exclude = os.path.join(out, ".git", "info", "exclude")
    if ".kestrane-" not in open(exclude).read():
        open(exclude, "a").write(".kestrane-*\n")

    head = git(out, "rev-parse", "origin/HEAD").strip()
    commits = git(out, "rev-list", "--first-parent", "--no-merges", "-n", str(args.commits), head).split()
    blocked = {label: {} for label in configs}
    home = tempfile.mkdtemp(prefix="kestrane-replay-home-")
    for commit in reversed(commits):
        for label in configs:
            config = os.path.join(out, ".kestrane-" + label, "config.toml")
            git(out, "checkout", "-qf", commit + "^")
            git(out, "reset", "-q", "--soft", commit)
            before = findings(binary, out, config, home)
            git(out, "checkout", "-qf", commit)
            git(out, "reset", "-q", "--soft", commit + "^")
            after = findings(binary, out, config, home)
            new = [v for k, v in after.items() if k not in before]
            if new:
                blocked[label][commit] = new
    git(out, "checkout", "-qf", head)

    print("%s: %d commits replayed" % (name, len(commits)))
    for label in configs:
        print("  %s configuration: %d commits blocked" % (label, len(blocked[label])))
    old_rule = lambda f: f[0] in OLD_IDS or f[0] in TWINS
    by_old = [c for c, fs in blocked["new"].items() if any(old_rule(f) for f in fs)]
    print("  new configuration, blocked by the old rules (or their structural twins): %d" % len(by_old))
    for commit, fs in blocked["new"].items():
        subject = git(out, "log", "-1", "--format=%s", commit).strip()
        tag = "" if commit in blocked["old"] else "  [not blocked before]"
        print("\n%s %s%s" % (commit[:10], subject[:70], tag))
        for rule, path, line, snippet in fs:
            print("    %s %s:%s  %s" % (rule, path, line, snippet[:90]))


if __name__ == "__main__":
    sys.exit(main())
