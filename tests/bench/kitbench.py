#!/usr/bin/env python3
"""Figures for the door kit's key wait and output, measured on the kit driver program:

  idle     CPU time of a door idle at a key wait for 10 seconds (limit 10 ms)
  echo     median delay of a typed key echoed through a pseudo-terminal, against cat echoing
           the same keys through a pseudo-terminal in the same run (limit 2x)
  output   60 KB of colour-coded text written to a pipe: write system calls per 4 KB (limit
           1) and time against cat writing the same bytes to a pipe (limit 2x)

    python3 tests/bench/kitbench.py BUILD_DIR [--quick]

Prints one line per figure and exits non-zero when a figure is over its limit. The output
figure is whole runs of both programs, start-up included; most of a short run is start-up, so
a Release build is the one to measure; the kit driver is linked as the doors are (the C++
runtime linked in), so its start costs what theirs does.
"""

import fcntl
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE)))  # tests/, for the harness
from harness import Board  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def spawn_on_pty(argv, raw_slave=False):
    master, slave = pty.openpty()
    if raw_slave:
        tty.setraw(slave)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master


def read_until(master, data, timeout=5.0):
    got = b""
    end = time.monotonic() + timeout
    while data not in got:
        left = end - time.monotonic()
        if left <= 0:
            raise RuntimeError("no %r in %r" % (data, got[-200:]))
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            got += os.read(master, 4096)
    return got


def finish(pid, master):
    try:
        os.write(master, b"q")
    except OSError:
        pass
    time.sleep(0.05)
    try:
        os.kill(pid, 9)
    except OSError:
        pass
    os.waitpid(pid, 0)
    os.close(master)


def echo_delays(master, keys):
    delays = []
    for key in keys:
        start = time.perf_counter()
        os.write(master, key)
        got = b""
        while key not in got:
            select.select([master], [], [], 5.0)
            got += os.read(master, 64)
        delays.append(time.perf_counter() - start)
        time.sleep(0.002)
    return delays


def run_once(argv):
    start = time.perf_counter()
    proc = subprocess.run(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start, proc.stdout


def run_pair(first, second, runs):
    """Median wall time of two commands, run alternately so that load hits both alike."""
    a, b = [], []
    for _ in range(runs):
        a.append(run_once(first)[0])
        b.append(run_once(second)[0])
    return statistics.median(a), statistics.median(b)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    quick = "--quick" in sys.argv
    driver = os.path.join(build, "tests", "kitdriver")
    tmp = tempfile.mkdtemp(prefix="kb")
    failed = False
    try:
        board = Board(tmp, nodes=1)
        nodedir, _ = board.make_node(1, pagelines=0)
        node = nodedir + "/"

        # Idle CPU at a key wait.
        idle_s = 2.0 if quick else 10.0
        pid, master = spawn_on_pty([driver, node, "echo"])
        read_until(master, b"\x1b[0m")
        before = cpu_seconds(pid)
        time.sleep(idle_s)
        idle_ms = (cpu_seconds(pid) - before) * 1000
        finish(pid, master)
        print("idle: %.2f ms CPU over %.0f s at a key wait (limit 10 ms; ratio %.3f of the limit)"
              % (idle_ms, idle_s, idle_ms / 10.0))
        failed |= idle_ms > 10.0

        # Echo delay, the kit against cat, interleaved in rounds so load hits both alike.
        keys = [bytes([ord("a") + i % 16]) for i in range(100 if quick else 300)]  # a to p: q ends it
        kit, ref = [], []
        for _ in range(3):
            pid, master = spawn_on_pty([driver, node, "echo"])
            read_until(master, b"\x1b[0m")
            kit += echo_delays(master, keys)
            finish(pid, master)
            pid, master = spawn_on_pty(["cat"], raw_slave=True)
            time.sleep(0.05)
            ref += echo_delays(master, keys)
            finish(pid, master)
        kit_ms, cat_ms = statistics.median(kit) * 1000, statistics.median(ref) * 1000
        ratio = kit_ms / cat_ms
        print("echo: median %.3f ms, cat %.3f ms (ratio %.2f, limit 2)" % (kit_ms, cat_ms, ratio))
        failed |= ratio > 2.0

        # 60 KB of coded text to a pipe.
        size = 60 * 1024
        runs = 11 if quick else 51
        emit = [driver, node, "emit", str(size)]
        _, text = run_once(emit)
        sample = os.path.join(tmp, "sample.out")
        with open(sample, "wb") as f:
            f.write(text)
        kit_s, cat_s = run_pair(emit, ["cat", sample], runs)
        trace = os.path.join(tmp, "trace")
        writes = None
        if shutil.which("strace"):
            with open(os.devnull, "wb") as sink:
                subprocess.run(["strace", "-o", trace, "-e", "trace=write", driver, node, "emit",
                                str(size)], stdout=sink, check=True)
            with open(trace) as f:
                writes = sum(1 for line in f if line.startswith("write(1,"))
        print("output: %d bytes of coded text sent as %d bytes in %s write calls (%d started "
              "4 KB blocks, limit one call each; one per byte would be %d); whole run %.2f ms, "
              "cat %.2f ms (ratio %.2f, limit 2)"
              % (size, len(text), "?" if writes is None else writes, -(-len(text) // 4096),
                 len(text), kit_s * 1000, cat_s * 1000, kit_s / cat_s))
        failed |= writes is not None and writes > -(-len(text) // 4096)
        failed |= kit_s / cat_s > 2.0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
