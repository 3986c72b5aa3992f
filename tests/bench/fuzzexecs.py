#!/usr/bin/env python3
"""Runs each libFuzzer target of a fuzz build for a while from its seeds and counts the
executions:

    python3 tests/bench/fuzzexecs.py FUZZ_BUILD_DIR [SECONDS] [--json]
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


def main():
    build = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 10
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
