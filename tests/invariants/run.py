#!/usr/bin/env python3
"""The invariant check: families of generated buildings, each with properties that must hold
for every member (two methods agree as their steps shrink, a resumed run equals the unbroken
one, the books close, -t refuses what the run refuses, a failure keeps the earlier results).

Each family is a module fam_<name>.py beside this file with
    NAME                    the family's name
    members(quick)          a list of members, each a dict with an "id"; quick gives the
                            sample that `make test` runs
    check(member, ctx)      runs the member and returns the list of properties that failed,
                            each a line saying what was expected and what was seen

    tests/invariants/run.py [--quick] [--family NAME[,NAME]] [--bin build/vexlar-x] [--jobs N]

Every member runs in a scratch folder of its own under one temporary folder, removed at the
end unless --keep is given. The closing line counts the members: "N passed, N failed".
"""
import argparse
import concurrent.futures
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))


class Context:
    """What a check gets: the engine, a scratch folder of its own, and a way to run."""

    def __init__(self, binary, scratch):
        self.bin = binary
        self.scratch = scratch
        self.source_dir = SOURCE_DIR

    def path(self, name):
        return os.path.join(self.scratch, name)

    def write(self, name, text):
        p = self.path(name)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "w", newline="") as f:
            f.write(text)
        return p

    def run(self, prj, *args, timeout=120, cwd=None):
        """Runs the engine on a project of the scratch folder; returns (status, stderr,
        seconds). A run that passes its time limit is killed and gets status None."""
        start = time.monotonic()
        try:
            p = subprocess.run([self.bin, prj, *args], cwd=cwd or self.scratch,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
            return p.returncode, p.stderr.decode("utf-8", "replace"), time.monotonic() - start
        except subprocess.TimeoutExpired as e:
            err = (e.stderr or b"").decode("utf-8", "replace")
            return None, err, time.monotonic() - start


def load_families(names):
    found = sorted(f[4:-3] for f in os.listdir(HERE) if f.startswith("fam_") and f.endswith(".py"))
    if names:
        missing = [n for n in names if n not in found]
        if missing:
            sys.exit("no family " + ", ".join(missing) + "; there are: " + ", ".join(found))
        found = [n for n in found if n in names]
    sys.path.insert(0, HERE)
    return [importlib.import_module("fam_" + n) for n in found]


def run_member(fam, member, binary, root):
    scratch = tempfile.mkdtemp(prefix=f"{fam.NAME}-", dir=root)
    start = time.monotonic()
    try:
        fails = fam.check(member, Context(binary, scratch))
    except Exception:
        fails = ["the check itself failed:\n" + traceback.format_exc()]
    return fam.NAME, member["id"], fails, time.monotonic() - start, scratch


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="the sample that make test runs")
    ap.add_argument("--family", default="", help="comma-separated family names (default all)")
    ap.add_argument("--bin", default=os.path.join(SOURCE_DIR, "build", "vexlar-x"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--keep", action="store_true", help="keep the scratch folders")
    a = ap.parse_args()
    binary = os.path.abspath(a.bin)
    if not os.access(binary, os.X_OK):
        sys.exit(f"no engine at {binary}: build it first (make build)")
    families = load_families([n for n in a.family.split(",") if n])
    work = [(f, m) for f in families for m in f.members(a.quick)]
    root = tempfile.mkdtemp(prefix="vexlar-invariants-")
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        futures = [pool.submit(run_member, f, m, binary, root) for f, m in work]
        for fut in concurrent.futures.as_completed(futures):
            fam, mid, fails, secs, scratch = fut.result()
            if fails:
                failed += 1
                print(f"FAIL {fam} {mid} ({secs:.1f} s, {scratch})")
                for line in fails:
                    print("    " + line.replace("\n", "\n    "))
            else:
                passed += 1
                print(f"ok   {fam} {mid} ({secs:.1f} s)")
            sys.stdout.flush()
    if not a.keep and not failed:
        shutil.rmtree(root, ignore_errors=True)
    elif failed:
        print(f"scratch folders kept under {root}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not work else 0


if __name__ == "__main__":
    sys.exit(main())
