#!/usr/bin/env python3
"""System calls the doors make per key, counted with strace on a pseudo-terminal:

  editor   a key typed into the line editor and echoed (TALLIX's comment line)
  menu     a key at Dialdex's main menu (the help screen, then the menu again)
  kitkey   a key at the kit's key wait, echoed (the kit driver's echo loop)
  step     one application in TALLIX: the key at the form's pause and the ballot's key
           (abstain), with everything the door does to show the next application

Each figure counts the calls from just after the door read one key up to and including its read
of the next, so it holds the key's echo or screen, the wait and the read; averaged over several
keys in a row.

    python3 tests/bench/bench_syscalls.py BUILD_DIR [--json] [--keep-traces DIR]

Goals: at most 3 per echoed key at the line editor and at a menu key, at most 12 per
application step.
"""

import argparse
import json
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
from harness import Board  # noqa: E402
from memory import voting_files  # noqa: E402
from ptyspawn import Spawned  # noqa: E402

GOALS = {"editor": 3, "menu": 3, "kitkey": 3, "step": 12}
CALL = re.compile(r"^(\d+) +([a-z_0-9]+)\((.*)")
KEYREAD = re.compile(r'^read\(0, "((?:[^"\\]|\\.)*)"(?:\.\.\.)?, \d+\) += 1$')


class Traced:
    """A door under strace on a pseudo-terminal; the trace goes to `path`."""

    def __init__(self, argv, cwd, path):
        self.path = path
        self.p = Spawned(["strace", "-f", "-qq", "-o", path] + argv, cwd=cwd)
        self.at = 0

    def expect(self, data, timeout=30.0):
        _, self.at = self.p.read_until(data, timeout=timeout, start=self.at)

    def key(self, data, reply, timeout=30.0):
        """Types one key and waits for the door's reply to it."""
        time.sleep(0.01)  # each key its own read
        self.p.write(data)
        self.expect(reply, timeout)

    def finish(self):
        self.p.close()
        time.sleep(0.1)  # strace writes the last lines after the door ends


def calls(path):
    """(name, rest of the line) of every system call of the traced program, in order; strace's
    own start (the exec) is left out."""
    out = []
    with open(path, errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if m and m.group(2) != "execve":
                out.append((m.group(2), m.group(2) + "(" + m.group(3)))
    return out


def per_key(trace, keys):
    """Calls between the reads of consecutive keys of `keys` (bytes), as typed in order: the
    average number, and the calls of each interval."""
    reads = []
    want = list(keys)
    for i, (name, text) in enumerate(trace):
        m = KEYREAD.match(text.strip())
        if m and want:
            got = m.group(1).encode("latin-1").decode("unicode_escape").encode("latin-1")
            if got == bytes([want[0]]):
                reads.append(i)
                want.pop(0)
    if want:
        raise RuntimeError("the trace lacks the reads of %r" % bytes(want))
    intervals = [[trace[j][0] for j in range(a + 1, b + 1)] for a, b in zip(reads, reads[1:])]
    return sum(len(x) for x in intervals) / len(intervals), intervals


def board(root):
    b = Board(root, nodes=1, users=("Sysop",))
    nodedir, _ = b.make_node(1, callername="Member", callerno=2, seclevel=50, pagelines=0)
    doordir = os.path.join(root, "DOOR")
    os.makedirs(doordir)
    return nodedir, doordir


def editor(build, root, traces):
    _, doordir = board(root)
    voting_files(doordir, 2, 7)  # the first one vote short of its decision: abstain there
    with open(os.path.join(doordir, "CONFIG.DAT"), "wb") as f:
        f.write(b"2\r\n20\r\n20\r\n10\r\n")
    t = Traced([os.path.join(build, "voting", "tallix"), "../NODE1/"], doordir,
               os.path.join(traces, "editor.trace"))
    try:
        t.expect(b"[Hit a key] ")
        t.key(b" ", b"Choice :")
        t.key(b"y", b"comment (Y/n)? ")
        t.key(b"\r", b"Comment: ")
        typed = b"abcdefghijkl"
        for c in typed:
            t.key(bytes([c]), bytes([c]))
    finally:
        t.finish()
    return per_key(calls(t.path), typed)


def menu(build, root, traces):
    nodedir, _ = board(root)
    t = Traced([os.path.join(build, "boardlist", "dialdex")], nodedir, os.path.join(traces, "menu.trace"))
    keys = b"?" * 10
    try:
        t.expect(b"Command\xaf ")
        for c in keys:
            t.key(bytes([c]), b"Command\xaf ")
    finally:
        t.finish()
    return per_key(calls(t.path), keys)


def kitkey(build, root, traces):
    nodedir, _ = board(root)
    t = Traced([os.path.join(build, "tests", "kitdriver"), nodedir + "/", "echo"], root,
               os.path.join(traces, "kitkey.trace"))
    keys = b"abcdefghijkl"
    try:
        t.expect(b"\x1b[0m")
        for c in keys:
            t.key(bytes([c]), bytes([c]))
    finally:
        t.finish()
    return per_key(calls(t.path), keys)


def step(build, root, traces):
    _, doordir = board(root)
    count = 12
    voting_files(doordir, count, 7)
    t = Traced([os.path.join(build, "voting", "tallix"), "../NODE1/"], doordir,
               os.path.join(traces, "step.trace"))
    try:
        for _ in range(count - 1):
            t.expect(b"[Hit a key] ")
            t.key(b" ", b"Choice :")
            t.p.write(b"a")
    finally:
        t.finish()
    # From the key at one form to the key at the next: the ballot's key lies between.
    average, intervals = per_key(calls(t.path), b" " * (count - 1))
    return average, intervals


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--json", action="store_true")
    ap.add_argument("--keep-traces")
    args = ap.parse_args()
    if not shutil.which("strace"):
        sys.exit("strace is needed (apt-get install strace)")
    build = os.path.abspath(args.build)
    root = tempfile.mkdtemp(prefix="bench-syscalls-")
    traces = args.keep_traces or root
    os.makedirs(traces, exist_ok=True)
    out = {}
    try:
        for name, fn in (("editor", editor), ("menu", menu), ("kitkey", kitkey), ("step", step)):
            sub = os.path.join(root, name)
            os.makedirs(sub)
            average, intervals = fn(build, sub, traces)
            names = {}
            for interval in intervals:
                for call in interval:
                    names[call] = names.get(call, 0) + 1
            out[name] = {"calls": average, "goal": GOALS[name],
                         "each": {k: v / len(intervals) for k, v in sorted(names.items())}}
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if args.json:
        print(json.dumps(out))
        return 0
    for name, r in out.items():
        print("%s: %.1f system calls per key (goal %d): %s" % (
            name, r["calls"], r["goal"], ", ".join("%s %.1f" % kv for kv in r["each"].items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
