#!/usr/bin/env python3
"""The soak: scripted callers on one board of up to 255 nodes for a while, faults injected at
random, then the independent checker over what the files hold and what the callers saw.

    python3 tests/soak/run.py [--minutes N | --seconds N] [--nodes N] [--mix ROLE=WEIGHT,...]
                              [--pace human|quick] [--build DIR] [--seed N] [--keep]
                              [--faults RATE] [--no-stops] [--summary FILE]

Roles: sysop (node 1 always), applicant (FORMIX, now and then Dialdex), member (TALLIX and
Dialdex), cosysop (a sysop who also drops damaged files in and stops a node holding a lock).
The callers run in worker processes of at most 16 callers each, as separate as the nodes of a
board are. Prints the checker's findings, the waits for other nodes and a summary line; exits 1
when anything is wrong."""

import argparse
import json
import multiprocessing
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))

from board import SoakBoard  # noqa: E402
from callers import Caller, Ledger  # noqa: E402
import checker  # noqa: E402

DEFAULT_MIX = "sysop=1,applicant=2,member=4,cosysop=1"
CALLERS_PER_WORKER = 16
# A lock wait gives up after this many seconds in the soak's doors: shorter than the longest
# stop of a node, so that giving up happens and is checked.
LOCK_LIMIT = "4"


def parse_mix(text):
    mix = {}
    for part in text.split(","):
        role, _, weight = part.partition("=")
        if role not in ("sysop", "applicant", "member", "cosysop"):
            raise ValueError("unknown role %r" % role)
        mix[role] = float(weight or 1)
    return mix


def assign_roles(nodes, mix):
    """Node 1 is the sysop (user 1, who gets the decisions); the other nodes are shared out
    by the weights (largest remainder), in the order applicants, members, cosysops, sysops."""
    order = [r for r in ("applicant", "member", "cosysop", "sysop") if mix.get(r, 0) > 0]
    total = sum(mix[r] for r in order)
    target = {r: mix[r] / total * nodes for r in order}
    if "sysop" in target:
        target["sysop"] = max(0.0, target["sysop"] - 1)  # node 1 is one of them
    rest = nodes - 1
    scale = rest / (sum(target.values()) or 1)
    target = {r: v * scale for r, v in target.items()}
    counts = {r: int(v) for r, v in target.items()}
    for r in sorted(order, key=lambda r: target[r] - counts[r], reverse=True):
        if sum(counts.values()) < rest:
            counts[r] += 1
    roles = {1: "sysop"}
    for r in order:
        for _ in range(counts[r]):
            roles[len(roles) + 1] = r
    return roles


def node_board(boards, n):
    """The board as node n reaches it: the nodes take the paths in turn."""
    return boards[(n - 1) % len(boards)]


def worker(boards, roles, group, deadline, seed, faults, pace, drillevery, stops, ledgerpath,
           seconds):
    ledger = Ledger(ledgerpath)
    env = {"DOORS_LOCKLIMIT": LOCK_LIMIT}
    callers = [Caller(node_board(boards, n), ledger, n, roles[n], deadline, seed * 1000 + n,
                      faults, pace, drillevery, stops, env) for n in group]
    for c in callers:
        c.start()
    for c in callers:
        # A caller finishes the run it is in after the deadline; every wait in a run is bounded.
        c.join(timeout=max(0, deadline - time.monotonic()) + 600)
    ledger.note(t="worker", nodes=group, alive=[c.node for c in callers if c.is_alive()])
    ledger.close()
    os._exit(0)


def soak(build, seconds, seed, faults, root, nodes=8, mix=DEFAULT_MIX, pace="quick", stops=True,
         views=(), busy_allowed=False):
    """`views`: other paths to the directory `root` (mounts of one shared directory, standing
    for other machines); the nodes take `root` and each of them in turn. `busy_allowed`: the
    checker accepts the line telling a caller that another node is busy (a slow network file
    system)."""
    board = SoakBoard(root, os.path.abspath(build), nodes)
    boards = [board] + [board.seen_from(v) for v in views]
    roles = assign_roles(nodes, parse_mix(mix))
    cosysops = sum(1 for r in roles.values() if r == "cosysop")
    # One drill about every eight seconds on the whole board, however many cosysops share it.
    drillevery = 8.0 * max(1, cosysops)
    mainledger = Ledger(os.path.join(root, "ledger-main.jsonl"))
    mainledger.note(t="start", nodes=nodes, roles={str(n): r for n, r in roles.items()},
                    pace=pace, seed=seed)
    started = time.monotonic()
    deadline = started + seconds
    groups = [list(range(i, min(nodes, i + CALLERS_PER_WORKER - 1) + 1))
              for i in range(1, nodes + 1, CALLERS_PER_WORKER)]
    ctx = multiprocessing.get_context("fork")
    workers = []
    for i, group in enumerate(groups):
        p = ctx.Process(target=worker, args=(boards, roles, group, deadline, seed, faults, pace,
                                             drillevery, stops,
                                             os.path.join(root, "ledger-%d.jsonl" % i), seconds))
        p.start()
        workers.append(p)
    for p in workers:
        p.join(timeout=max(0, deadline - time.monotonic()) + 700)
        if p.is_alive():
            p.kill()
            p.join()
            mainledger.note(t="script", node=0, error="a worker process did not end")
    closing = Caller(board, mainledger, 1, "sysop", deadline, seed, 0.0, "quick", stops=False)
    closing.closing()
    mainledger.note(t="end", seconds=round(time.monotonic() - started, 1), alive=[])
    mainledger.close()
    ledger = merge_ledgers(root)
    return checker.check(root, ledger, busy_allowed)


def merge_ledgers(root):
    """The workers' ledgers as one, in the order things happened."""
    events = []
    for name in sorted(os.listdir(root)):
        if name.startswith("ledger-") and name.endswith(".jsonl"):
            with open(os.path.join(root, name)) as f:
                events += [json.loads(line) for line in f if line.strip()]
    events.sort(key=lambda e: e.get("at", 0))
    path = os.path.join(root, "ledger.jsonl")
    with open(path, "w") as f:
        f.write("".join(json.dumps(e) + "\n" for e in events))
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--nodes", type=int, default=8)
    ap.add_argument("--mix", default=DEFAULT_MIX,
                    help="weights of the callers' roles (default %s)" % DEFAULT_MIX)
    ap.add_argument("--pace", choices=("human", "quick"), default="human")
    ap.add_argument("--build", default=os.environ.get("DOORS_BUILD", os.path.join(SOURCE, "build")))
    ap.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    ap.add_argument("--faults", type=float, default=0.2)
    ap.add_argument("--no-stops", action="store_true", help="no node stopped holding a lock")
    ap.add_argument("--keep", action="store_true", help="keep the board directory")
    ap.add_argument("--summary", help="write the summary as JSON here")
    args = ap.parse_args()
    seconds = args.minutes * 60 if args.minutes else args.seconds
    build = os.path.abspath(args.build)
    root = tempfile.mkdtemp(prefix="soak-")
    keep = True
    try:
        report = soak(build, seconds, args.seed, args.faults, root, args.nodes, args.mix,
                      args.pace, not args.no_stops)
        for line in report["problems"]:
            print("PROBLEM:", line)
        for line in report["notes"]:
            print("note:", line)
        print(checker.waits_table(report))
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
