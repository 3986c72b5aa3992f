"""A program started on a fresh pseudo-terminal as cheaply as Python can (posix_spawn, no fork
of this interpreter), for timings in which the start itself counts, and a reader that waits for
what the program writes."""

import os
import pty
import select
import signal
import struct
import termios
import fcntl
import time


class Spawned:
    """argv on a new pseudo-terminal (80 x 25) in directory cwd; `started` is the moment just
    before the spawn, on time.perf_counter()'s clock."""

    def __init__(self, argv, cwd=None, env=None):
        master, slave = pty.openpty()
        os.set_inheritable(master, False)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
        actions.append((os.POSIX_SPAWN_CLOSE, slave))
        here = os.getcwd()
        try:
            if cwd:
                os.chdir(cwd)  # posix_spawn has no working-directory action before Python 3.13
            self.started = time.perf_counter()
            self.pid = os.posix_spawnp(argv[0], [str(a) for a in argv],
                                       env if env is not None else os.environ,
                                       file_actions=actions, setsid=True)
        finally:
            os.chdir(here)
            os.close(slave)
        self.fd = master
        self.output = bytearray()
        self.code = None

    def read_until(self, needle, timeout=30.0, start=0):
        """Reads until `needle` has arrived at or after offset `start`; returns the moment it
        arrived (perf_counter) and the offset just past it."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.output.find(needle, start)
            if at >= 0:
                return time.perf_counter(), at + len(needle)
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("%r never came; last output %r" % (needle, bytes(self.output[-300:])))
            ready, _, _ = select.select([self.fd], [], [], min(left, 1.0))
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise RuntimeError("the program ended before %r; last output %r"
                                       % (needle, bytes(self.output[-300:])))
                self.output += data

    def write(self, data):
        os.write(self.fd, data)

    def wait(self, timeout=30.0):
        """Exit code, reading (and dropping) output meanwhile so the program never blocks."""
        deadline = time.monotonic() + timeout
        while self.code is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.code = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > deadline:
                raise RuntimeError("%d did not end" % self.pid)
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if ready:
                try:
                    self.output += os.read(self.fd, 65536)
                except OSError:
                    time.sleep(0.01)
        return self.code

    def close(self):
        if self.code is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.code = -signal.SIGKILL
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
