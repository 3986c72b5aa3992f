#!/usr/bin/env python3
"""Runs bench_decision and prints the decision time as a ratio of the cp time (at most 3 is the goal).

    python3 tests/bench/bench_decision.py BUILD_DIR
"""
import json
import os
import subprocess
import sys


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("DOORS_BUILD", "build")
    out = subprocess.run([os.path.join(build, "tests", "bench_decision"), "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    median = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name, arg = b["run_name"].split("/")[:2]
            median[(name, arg)] = b["real_time"]
    for arg, case in (("0", "files at rest"), ("1", "files just written")):
        decision = median[("BM_DecisionAtSlotZero", arg)]
        cp = median[("BM_CopyRecordFilesWithCp", arg)]
        print("decision at slot 0 of 10 000, %s: %.1f ms, cp %.1f ms, ratio %.2f"
              % (case, decision, cp, decision / cp))


if __name__ == "__main__":
    main()
