#!/usr/bin/env python3
"""The soak: eight scripted callers on one board for a while, faults injected at random, then
the independent checker over what the files hold and what the callers saw.

    python3 tests/soak/run.py [--minutes N | --seconds N] [--build DIR] [--seed N] [--keep]
                              [--faults RATE] [--summary FILE]

Prints the checker's findings and a summary line; exits 1 when anything is wrong."""

import argparse
import json
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests"))

from board import SoakBoard  # noqa: E402
from callers import Caller, Ledger  # noqa: E402
import checker  # noqa: E402

ROLES = {1: "sysop", 2: "applicant", 3: "applicant", 4: "member", 5: "member", 6: "member",
         7: "member", 8: "cosysop"}


def soak(build, seconds, seed, faults, root, think=(0.0, 0.4)):
    board = SoakBoard(root, os.path.abspath(build))
    ledger = Ledger(os.path.join(root, "ledger.jsonl"))
    started = time.monotonic()
    deadline = started + seconds
    callers = [Caller(board, ledger, n, ROLES[n], deadline, seed * 100 + n, faults, think)
               for n in range(1, 9)]
    for c in callers:
        c.start()
    for c in callers:
        # A caller finishes the run it is in after the deadline; every wait in a run is bounded.
        c.join(timeout=seconds + 600)
    closing = Caller(board, ledger, 1, "sysop", deadline, seed, 0.0, think)
    closing.closing()
    ledger.note(t="end", seconds=round(time.monotonic() - started, 1),
                alive=[c.node for c in callers if c.is_alive()])
    ledger.close()
    return checker.check(root, os.path.join(root, "ledger.jsonl"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--build", default=os.environ.get("DOORS_BUILD", os.path.join(SOURCE, "build")))
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--faults", type=float, default=0.2)
    ap.add_argument("--keep", action="store_true", help="keep the board directory")
    ap.add_argument("--summary", help="write the summary as JSON here")
    args = ap.parse_args()
    seconds = args.minutes * 60 if args.minutes else args.seconds
    build = os.path.abspath(args.build)
    root = tempfile.mkdtemp(prefix="soak-")
    keep = True
    try:
        report = soak(build, seconds, args.seed, args.faults, root)
        for line in report["problems"]:
            print("PROBLEM:", line)
        print(checker.summary_line(report, args.seed))
        if args.summary:
            with open(args.summary, "w") as f:
                json.dump(report, f, indent=1)
        keep = args.keep or bool(report["problems"])
        return 1 if report["problems"] else 0
    except BaseException:
        keep = True
        raise
    finally:
        if keep:
            print("board kept in", root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
