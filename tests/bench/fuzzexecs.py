#!/usr/bin/env python3
"""Runs each libFuzzer target of a fuzz build for a while from its seeds and counts the
executions:

    python3 tests/bench/fuzzexecs.py FUZZ_BUILD_DIR [SECONDS] [--json]

With several build directories (a reference first), each target runs in each build in turn,
interleaved, and the table gives executions a second, their ratio to the reference, and how
long a run of 10^7 executions takes at the last build's rate:

    python3 tests/bench/fuzzexecs.py REFERENCE_BUILD BUILD [SECONDS]
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def targets():
    return sorted(n[:-4] for n in os.listdir(os.path.join(SOURCE, "tests", "fuzz"))
                  if n.startswith("fuzz_") and n.endswith(".cpp"))


def run(build, name, seconds):
    binary = os.path.join(build, "tests", name)
    if not os.path.exists(binary):
        return None
    corpus = tempfile.mkdtemp(prefix="fuzzexecs-")
    try:
        seeds = os.path.join(SOURCE, "tests", "fuzz", "seeds", name)
        if os.path.isdir(seeds):
            shutil.copytree(seeds, corpus, dirs_exist_ok=True)
        p = subprocess.run([binary, "-max_total_time=%d" % seconds, "-print_final_stats=1",
                            "-rss_limit_mb=2048", corpus], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, errors="replace",
                           timeout=seconds * 4 + 60)
        execs = re.search(r"stat::number_of_executed_units:\s*(\d+)", p.stderr)
        took = re.search(r"Done (\d+) runs in (\d+) second", p.stderr)
        cov = re.findall(r"cov: (\d+)", p.stderr)
        return dict(execs=int(execs.group(1)) if execs else None,
                    cov=int(cov[-1]) if cov else None,
                    seconds=int(took.group(2)) if took else seconds, code=p.returncode)
    finally:
        shutil.rmtree(corpus, ignore_errors=True)


def rate(r):
    return r["execs"] / max(r["seconds"], 1) if r and r["execs"] else None


def compare(builds, seconds):
    print("%-20s %s %10s %14s" % ("target", " ".join("%12s" % ("execs/s " + str(i)) for i in range(len(builds))),
                                  "ratio", "10^7 takes"))
    for name in targets():
        rates = [rate(run(b, name, seconds)) for b in builds]
        if None in rates:
            print("%-20s not built everywhere" % name)
            continue
        last = rates[-1]
        print("%-20s %s %9.1fx %12.1f min" % (name, " ".join("%12.0f" % r for r in rates), last / rates[0],
                                              1e7 / last / 60))


def main():
    args = [a for a in sys.argv[1:] if a != "--json"]
    seconds = int(args[-1]) if args and args[-1].isdigit() else 10
    builds = [a for a in args if not a.isdigit()]
    if len(builds) > 1:
        compare(builds, seconds)
        return
    build = builds[0]
    out = {name: run(build, name, seconds) for name in targets()}
    if "--json" in sys.argv:
        print(json.dumps(out))
        return
    for name, r in out.items():
        if r is None:
            print("%s: not built" % name)
        else:
            print("%s: %s executions in %d s, coverage %s (exit %d)"
                  % (name, r["execs"], r["seconds"], r["cov"], r["code"]))


if __name__ == "__main__":
    main()
