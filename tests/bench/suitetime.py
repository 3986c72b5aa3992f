#!/usr/bin/env python3
"""The suite's time against a reference build, measured interleaved in one run.

    python3 tests/bench/suitetime.py --reference BUILD --build BUILD [--rounds N] [--jobs J]
                                     [--shuffled] [--exclude REGEX]

Runs `ctest -j J` in the reference build and in this build in turns (reference first, then
this one, N rounds), so that both meet the same load on a shared machine, and prints for each
the median wall time, the median sum of the tests' own times and, with --shuffled, the wall
time of the shuffled pass over every unit-test binary that scripts/test runs after CTest.
Every figure is also given as a ratio of this build's to the reference's. A round in which a
test fails is reported and left out. --exclude leaves out the tests it matches (for example
the soak, whose wall time is fixed, so that the wall time shows the rest)."""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time


def ctest(build, jobs, exclude=None):
    """(wall seconds, sum of the tests' own seconds), or None when a test failed."""
    began = time.monotonic()
    argv = ["ctest", "--test-dir", build, "-j", str(jobs), "--timeout", "900"]
    if exclude:
        argv += ["-E", exclude]
    p = subprocess.run(argv, capture_output=True, text=True, errors="replace", timeout=3600)
    wall = time.monotonic() - began
    if p.returncode != 0:
        failed = [line.strip() for line in p.stdout.splitlines() if "***" in line or "(Failed)" in line]
        sys.stderr.write("%s: a test failed: %s\n" % (build, "; ".join(failed[:5])))
        return None
    own = sum(float(s) for s in re.findall(r"Passed\s+([0-9.]+) sec", p.stdout))
    return wall, own


def shuffled(build):
    """Wall seconds of every unit-test binary run whole, shuffled, three times, side by side."""
    binaries = []
    for root, _, files in os.walk(build):
        binaries += [os.path.join(root, f) for f in files
                     if f.endswith("_tests") and os.access(os.path.join(root, f), os.X_OK)]
    began = time.monotonic()
    procs = [subprocess.Popen([b, "--gtest_shuffle", "--gtest_repeat=3", "--gtest_random_seed=1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL) for b in sorted(binaries)]
    try:
        codes = [p.wait(timeout=900) for p in procs]
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
    if any(codes):
        sys.stderr.write("%s: a unit-test binary failed in the shuffled pass\n" % build)
        return None
    return time.monotonic() - began


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--reference", required=True, help="build directory of the reference tree")
    ap.add_argument("--build", required=True, help="build directory of this tree")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--shuffled", action="store_true", help="also time the shuffled unit-test pass")
    ap.add_argument("--exclude", help="leave out the tests this regular expression matches")
    args = ap.parse_args()
    runs = {"reference": [], "build": []}
    passes = {"reference": [], "build": []}
    for _ in range(args.rounds):
        for name in ("reference", "build"):
            got = ctest(getattr(args, name), args.jobs, args.exclude)
            if got:
                runs[name].append(got)
            if args.shuffled:
                seconds = shuffled(getattr(args, name))
                if seconds is not None:
                    passes[name].append(seconds)
    if not runs["reference"] or not runs["build"]:
        sys.exit("no round passed in both builds")

    def median(name, i):
        return statistics.median(r[i] for r in runs[name])

    rows = [("CTest wall time", median("reference", 0), median("build", 0)),
            ("sum of the tests' own times", median("reference", 1), median("build", 1))]
    if passes["reference"] and passes["build"]:
        rows.append(("shuffled unit-test pass", statistics.median(passes["reference"]),
                     statistics.median(passes["build"])))
    print("| figure (median of %d rounds, -j %d%s) | reference | this build | ratio |"
          % (min(len(runs["reference"]), len(runs["build"])), args.jobs,
             ", without " + args.exclude if args.exclude else ""))
    print("|---|---|---|---|")
    for what, ref, mine in rows:
        print("| %s | %.1f s | %.1f s | %.2f |" % (what, ref, mine, mine / ref))


if __name__ == "__main__":
    main()
