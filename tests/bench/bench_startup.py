#!/usr/bin/env python3
"""Start-up of each door, from its spawn on a pseudo-terminal to its first screen complete
(the door waits for the caller's first key), against the reference program startref (a program
that makes one write, linked static as the doors are) spawned the same way, each program run from
a copy as an install leaves it. The programs are
run in turn, round after round, so that load on the machine hits all alike; medians.

    python3 tests/bench/bench_startup.py BUILD_DIR [--runs N] [--json] [--baseline OTHER_BUILD_DIR]

The goal is at most 1.15 x the reference for each door. The floor, tests/bench/startfloor.cpp, is
the least a door with TALLIX's checks does before its first screen (the same kinds of system
calls, no layers, a screen as long as TALLIX's): how near the reference a door can come here. With --baseline, the doors of another
build (an earlier commit's, say) are run in the same rounds, so that a change is measured
against what it changed under the same load.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
from harness import Board  # noqa: E402
from memory import voting_files  # noqa: E402
from ptyspawn import Spawned  # noqa: E402

GOAL = 1.15


def doors(build, root):
    """(name, argv, cwd, the bytes that end its first screen) of each door on a small board."""
    board = Board(root, nodes=1, users=("Sysop",))
    nodedir, _ = board.make_node(1, callername="Member", callerno=2, seclevel=50)
    doordir = os.path.join(root, "DOOR")
    os.makedirs(doordir)
    voting_files(doordir, 3, 7)
    with open(os.path.join(doordir, "WELCOME.TXT"), "wb") as f:
        f.write(b"Welcome to the board.\r\n")
    return [
        ("tallix", [os.path.join(build, "voting", "tallix"), "../NODE1/"], doordir, b"[Hit a key] "),
        # The form drawn and the cursor back at the start of the first field's bar.
        ("formix", [os.path.join(build, "appform", "formix"), "../NODE1/"], doordir, b"\x1b[22D"),
        ("dialdex", [os.path.join(build, "boardlist", "dialdex")], nodedir, b"Command\xaf "),
    ]


def once(argv, cwd, marker):
    with Spawned(argv, cwd=cwd) as p:
        arrived, _ = p.read_until(marker)
        return arrived - p.started


def installed(program, bindir, name):
    """A copy of `program` in `bindir`, written in one go as an install writes it. A program the
    linker has just written in a build directory starts measurably slower (tens of microseconds
    here) for as long as the page cache holds it as the linker left it; a sysop runs installed
    copies, so every program measured here, the reference too, is such a copy."""
    copy = os.path.join(bindir, name)
    shutil.copy2(program, copy)
    return copy


def measure(build, runs, baseline=None):
    root = tempfile.mkdtemp(prefix="bench-startup-")
    try:
        bindir = os.path.join(root, "bin")
        os.makedirs(bindir)
        built = doors(build, root)
        if baseline:
            built += [(name + "@baseline", [argv[0].replace(build, baseline, 1)] + argv[1:], cwd, marker)
                      for name, argv, cwd, marker in built]
        programs = [(name, [installed(argv[0], bindir, name)] + argv[1:], cwd, marker)
                    for name, argv, cwd, marker in built]
        reference = ("startref", [installed(os.path.join(build, "tests", "startref"), bindir, "startref")],
                     root, b"first screen")
        for name, argv, cwd, marker in programs + [reference]:
            once(argv, cwd, marker)  # warm the page cache and check that it works
        # The floor draws a first screen as long as TALLIX's, in TALLIX's place.
        _, tallixargv, tallixcwd, tallixmarker = programs[0]
        with Spawned(tallixargv, cwd=tallixcwd) as p:
            _, screenbytes = p.read_until(tallixmarker)
        programs.append(("startfloor", [installed(os.path.join(build, "tests", "startfloor"), bindir,
                                                  "startfloor"), tallixargv[1], str(screenbytes)],
                         tallixcwd, tallixmarker))
        once(*programs[-1][1:])
        times = {name: [] for name, *_ in programs + [reference]}
        for _ in range(runs):
            for name, argv, cwd, marker in programs:
                times["startref"].append(once(*reference[1:]))
                times[name].append(once(argv, cwd, marker))
        return {name: statistics.median(t) * 1000 for name, t in times.items()}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=100)
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--baseline", help="another build whose doors run in the same rounds")
    args = ap.parse_args()
    ms = measure(os.path.abspath(args.build), args.runs,
                 os.path.abspath(args.baseline) if args.baseline else None)
    if args.json:
        print(json.dumps(ms))
        return 0
    ref = ms["startref"]
    for name in ("tallix", "formix", "dialdex"):
        print("start-up %s: %.3f ms to the first screen, reference %.3f ms, ratio %.2f (goal %.2f)"
              % (name, ms[name], ref, ms[name] / ref, GOAL))
        if args.baseline:
            was = ms[name + "@baseline"]
            print("  baseline %s: %.3f ms, ratio %.2f" % (name, was, was / ref))
    print("floor (TALLIX's checks and screen, nothing else): %.3f ms, ratio %.2f"
          % (ms["startfloor"], ms["startfloor"] / ref))
    return 0


if __name__ == "__main__":
    sys.exit(main())
