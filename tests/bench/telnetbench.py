#!/usr/bin/env python3
"""The door kit on a telnet socket against the same door on a pseudo-terminal, in one run:

  echo     median delay of a typed key echoed by the kit driver's echo loop (goal 1.2x the
           pseudo-terminal's figure)
  output   60 KB of colour-coded text: whole-run time (goal 1.2x) and write calls (goal: no
           more than on the pseudo-terminal)

Both sides are measured alternately, so load hits them alike. On the socket the bench speaks
for a telnet client in character mode: it answers the door's opening requests and reads past
telnet's bytes.

    python3 tests/bench/telnetbench.py BUILD_DIR [--quick]

Prints one line per figure with its ratio; exits non-zero when a goal is missed.
"""

import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))  # tests/, for the harness
from harness import Board  # noqa: E402
from kitbench import spawn_on_pty  # noqa: E402

IAC, DO, WILL = 255, 253, 251
CLIENT_ANSWERS = bytes([IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3])  # echo and go-ahead agreed


class Line:
    """One door and the caller's end of its line: a pty master or a socket."""

    def __init__(self, argv, kind):
        self.kind = kind
        if kind == "pty":
            self.pid, self.fd = spawn_on_pty(argv)
            self.proc = None
        else:
            ours, theirs = socket.socketpair()
            self.proc = subprocess.Popen(argv, stdin=theirs, stdout=theirs,
                                         stderr=subprocess.DEVNULL)
            theirs.close()
            self.sock = ours
            self.fd = ours.fileno()
            try:
                self.sock.sendall(CLIENT_ANSWERS)
            except BrokenPipeError:
                pass  # a door that only writes may have ended already

    def write(self, data):
        os.write(self.fd, data)

    def read(self):
        try:
            return os.read(self.fd, 65536)
        except OSError:
            return b""

    def read_until(self, needle, timeout=5.0):
        got = b""
        end = time.monotonic() + timeout
        while needle not in got:
            left = end - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r in %r" % (needle, got[-200:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                data = self.read()
                if not data:
                    raise RuntimeError("the door ended; got %r" % got[-200:])
                got += data
        return got

    def drain(self):
        """Everything the door writes until it ends."""
        got = b""
        while True:
            select.select([self.fd], [], [], 5.0)
            data = self.read()
            if not data:
                return got
            got += data

    def close(self):
        try:
            self.write(b"q")
        except OSError:
            pass
        if self.proc:
            try:
                self.proc.wait(2)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.sock.close()
        else:
            time.sleep(0.05)
            try:
                os.kill(self.pid, 9)
            except OSError:
                pass
            os.waitpid(self.pid, 0)
            os.close(self.fd)


def echo_delays(line, keys):
    delays = []
    for key in keys:
        start = time.perf_counter()
        line.write(key)
        got = b""
        while key not in got:
            select.select([line.fd], [], [], 5.0)
            got += line.read()
        delays.append(time.perf_counter() - start)
        time.sleep(0.002)
    return delays


def timed_output(argv, kind):
    start = time.perf_counter()
    line = Line(argv, kind)
    data = line.drain()
    if line.proc:
        line.proc.wait()
        line.sock.close()
    else:
        os.waitpid(line.pid, 0)
        os.close(line.fd)
    return time.perf_counter() - start, len(data)


def write_calls(argv, kind, tmp):
    """write() calls on standard output over one whole run, counted with strace."""
    trace = os.path.join(tmp, "trace-" + kind)
    line = Line(["strace", "-o", trace, "-e", "trace=write"] + argv, kind)
    line.drain()
    if line.proc:
        line.proc.wait()
        line.sock.close()
    else:
        os.waitpid(line.pid, 0)
        os.close(line.fd)
    with open(trace) as f:
        return sum(1 for text in f if text.startswith("write(1,"))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    quick = "--quick" in sys.argv
    driver = os.path.join(build, "tests", "kitdriver")
    tmp = tempfile.mkdtemp(prefix="tb")
    failed = False
    try:
        board = Board(tmp, nodes=1)
        nodedir, _ = board.make_node(1, pagelines=0)
        node = nodedir + "/"

        keys = [bytes([ord("a") + i % 16]) for i in range(100 if quick else 300)]  # q ends it
        delays = {"pty": [], "socket": []}
        for _ in range(3):
            for kind in ("pty", "socket"):
                line = Line([driver, node, "echo"], kind)
                line.read_until(b"\x1b[0m")
                delays[kind] += echo_delays(line, keys)
                line.close()
        pty_ms = statistics.median(delays["pty"]) * 1000
        tel_ms = statistics.median(delays["socket"]) * 1000
        ratio = tel_ms / pty_ms
        print("echo: telnet socket median %.3f ms, pseudo-terminal %.3f ms (ratio %.2f, goal 1.2)"
              % (tel_ms, pty_ms, ratio))
        failed |= ratio > 1.2

        emit = [driver, node, "emit", str(60 * 1024)]
        runs = 11 if quick else 41
        times = {"pty": [], "socket": []}
        sizes = {}
        for _ in range(runs):
            for kind in ("pty", "socket"):
                seconds, sizes[kind] = timed_output(emit, kind)
                times[kind].append(seconds)
        pty_s, tel_s = statistics.median(times["pty"]), statistics.median(times["socket"])
        ratio = tel_s / pty_s
        calls = {}
        if shutil.which("strace"):
            calls = {kind: write_calls(emit, kind, tmp) for kind in ("pty", "socket")}
        print("output: 60 KB coded, whole run on the telnet socket %.2f ms, pseudo-terminal "
              "%.2f ms (ratio %.2f, goal 1.2); %s write calls against %s (%d and %d bytes)"
              % (tel_s * 1000, pty_s * 1000, ratio, calls.get("socket", "?"),
                 calls.get("pty", "?"), sizes["socket"], sizes["pty"]))
        failed |= ratio > 1.2
        failed |= bool(calls) and calls["socket"] > calls["pty"]
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
