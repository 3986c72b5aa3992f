#!/usr/bin/env python3
"""TALLIX deciding the application at slot 0 of 10 000, timed as the caller sees it: from the
deciding key typed at the ballot to the next application's form on the screen, which comes only
once the decision is on disk (the record files copied without it and flushed, renamed into
place, the new count written). The reference, measured in the same run and interleaved with the
door, is `cp` of the three record files into a fresh directory plus an fsync of each copy.

Two cases:
  at rest        the voting files were written and flushed to storage long before, as on a board
                 between callers
  just written   they were written a moment before and are still being written back, as when
                 another node has just changed them

    python3 tests/bench/bench_decision.py BUILD_DIR [--runs N] [--json]

The goal is at most 1.2 x the reference in both cases.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
from harness import Board  # noqa: E402
from memory import voting_files  # noqa: E402
from ptyspawn import Spawned  # noqa: E402

APPLICATIONS = 10000
RECORDS = ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT")
GOAL = 1.2


def restore(master, doordir, at_rest):
    for name in os.listdir(doordir):
        os.unlink(os.path.join(doordir, name))
    for name in RECORDS + ("CONFIG.DAT",):
        shutil.copyfile(os.path.join(master, name), os.path.join(doordir, name))
    if at_rest:
        os.sync()
        time.sleep(0.05)


def door_round(tallix, doordir, master, at_rest):
    """The time from the deciding key to the next form, in seconds."""
    restore(master, doordir, at_rest)
    with Spawned([tallix, "../NODE1/"], cwd=doordir) as p:
        _, at = p.read_until(b"[Hit a key] ")
        p.write(b" ")
        _, at = p.read_until(b"Choice :", start=at)
        time.sleep(0.01)
        start = time.perf_counter()
        p.write(b"y")
        arrived, _ = p.read_until(b"[Hit a key] ", timeout=120, start=at)
    if os.path.getsize(os.path.join(doordir, "USERVOTE.DAT")) != (APPLICATIONS - 1) * 548:
        raise RuntimeError("the application was not decided")
    return arrived - start


def cp_round(source, master, dest, at_rest):
    """`cp` of the three record files of `source` into the empty directory `dest`, then an fsync
    of each copy, in seconds."""
    for name in os.listdir(dest):
        os.unlink(os.path.join(dest, name))
    restore(master, source, at_rest)
    start = time.perf_counter()
    subprocess.run(["cp"] + [os.path.join(source, n) for n in RECORDS] + [dest + "/"], check=True)
    for name in RECORDS:
        fd = os.open(os.path.join(dest, name), os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
    return time.perf_counter() - start


def measure(build, runs):
    tallix = os.path.join(build, "voting", "tallix")
    root = tempfile.mkdtemp(prefix="bench-decision-", dir=os.environ.get("TMPDIR"))
    try:
        board = Board(root, nodes=1, users=("Sysop",))
        board.make_node(1, callername="Member", callerno=2, seclevel=50, pagelines=0)
        master, doordir, source, dest = (os.path.join(root, d) for d in ("MASTER", "DOOR", "SRC", "DEST"))
        for d in (master, doordir, source, dest):
            os.makedirs(d)
        # Slot 0 is a vote short of its decision; the member has not voted on the others, so the
        # next form follows the decision at once.
        voting_files(master, APPLICATIONS, 9)
        out = {}
        for case, at_rest in (("at rest", True), ("just written", False)):
            door_round(tallix, doordir, master, at_rest)  # warm up
            door, cp = [], []
            for _ in range(runs):
                door.append(door_round(tallix, doordir, master, at_rest))
                cp.append(cp_round(source, master, dest, at_rest))
            out[case] = {"door_ms": statistics.median(door) * 1000, "cp_ms": statistics.median(cp) * 1000}
        return out
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--json", action="store_true")
    args = ap.parse_args()
    out = measure(os.path.abspath(args.build), args.runs)
    if args.json:
        print(json.dumps(out))
        return 0
    for case, r in out.items():
        print("decision at slot 0 of 10 000, files %s: %.1f ms, cp + fsync %.1f ms, ratio %.2f (goal %.1f)"
              % (case, r["door_ms"], r["cp_ms"], r["door_ms"] / r["cp_ms"], GOAL))
    return 0


if __name__ == "__main__":
    sys.exit(main())
