"""A program on a bare pseudo-terminal, without tmux: for timing and byte-exact tests where a
rendered screen is not needed (echo delays, CPU use while idle, raw output), and for the soak's
callers (tests/soak/ptyrun.py builds on it)."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import threading
import time

from .patience import patience


def cpu_seconds(pid):
    """User plus system CPU time of a running process, in seconds (from /proc)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Timeout(AssertionError):
    """What was waited for did not come in time."""


# pty.fork's master is inheritable: a program started meanwhile (by another thread) would keep
# this terminal open, and a hangup here would not reach this program until that one ended. The
# fork and the flag's clearing go under one lock.
_FORKING = threading.Lock()

# After the program has ended, what it wrote last is read for at most this long.
_DRAIN_SECONDS = 1.0


class PtyProcess:
    """argv on a new pseudo-terminal (cols x rows), current directory cwd, extra env.

    After wait(): code (exit code, minus the signal number after a signal), cpu (user + system
    seconds, from wait4), maxrss_kb, wall (seconds from the start)."""

    def __init__(self, argv, cwd=None, env=None, size=(80, 25)):
        self.argv = [str(a) for a in argv]
        self.started = time.monotonic()
        with _FORKING:
            pid, fd = pty.fork()
            if pid != 0:
                os.set_inheritable(fd, False)
        if pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                e = dict(os.environ)
                e.update(env or {})
                os.execvpe(self.argv[0], self.argv, e)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.output = bytearray()  # everything read so far
        self.eof = False
        self.code = None
        self.cpu = None
        self.maxrss_kb = None
        self.wall = None
        # Held while the program is reaped: a thread that signals it under this lock knows the
        # pid is still this program's (a reaped pid may already be another program's).
        self.reaping = threading.Lock()

    def write(self, data):
        """Bytes to the program's terminal (text is sent as code page 437)."""
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.fd, data)

    def _read_some(self, timeout):
        """Reads what arrives within timeout; False once the terminal has closed."""
        if self.eof or self.fd is None:
            return False
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.eof = True
            return False
        self.output += data
        return True

    def read_until(self, needle: bytes, timeout=10.0, start=0):
        """Reads until `needle` appears in the output at or after `start`; returns the offset
        just past it. Fails when the time runs out or the terminal closes first."""
        deadline = time.monotonic() + patience(timeout)
        while True:
            at = self.output.find(needle, start)
            if at >= 0:
                return at + len(needle)
            left = deadline - time.monotonic()
            if left <= 0 or not self._read_some(min(left, 0.5)):
                raise Timeout("no %r in the output; tail: %r" % (needle, bytes(self.output[-200:])))

    def read_for(self, seconds):
        """Collects output for a while; returns what arrived in that time."""
        before = len(self.output)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self._read_some(deadline - time.monotonic()):
            pass
        return bytes(self.output[before:])

    def cpu_seconds(self):
        return cpu_seconds(self.pid)

    def signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def _reap(self, flags):
        with self.reaping:
            return self._reaplocked(flags)

    def _reaplocked(self, flags):
        got, status, usage = os.wait4(self.pid, flags)
        if got != self.pid:
            return False
        self.code = os.waitstatus_to_exitcode(status)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.maxrss_kb = usage.ru_maxrss
        self.wall = time.monotonic() - self.started
        return True

    def running(self):
        """True while the program has not ended (it is reaped once it has), without reading
        its output."""
        return self.code is None and not self._reap(os.WNOHANG)

    def wait(self, timeout=10.0):
        """The exit code, reading output meanwhile so the program never blocks on a full
        terminal; what it wrote before it ended is all in `output` afterwards."""
        timeout = patience(timeout)
        deadline = time.monotonic() + timeout
        while self.code is None:
            if self._reap(os.WNOHANG):
                break
            if time.monotonic() > deadline:
                raise Timeout("the program did not end within %.1fs; tail %r"
                              % (timeout, bytes(self.output[-200:])))
            if not self._read_some(0.01):
                time.sleep(0.005)
        self._drain()
        return self.code

    def _drain(self):
        # The program has ended: what it wrote is already in the terminal's buffer, so reading
        # stops at the first pause (or the terminal's end), within a bound for a terminal that
        # a child of the program still holds open.
        drained = time.monotonic() + _DRAIN_SECONDS
        while not self.eof and self.fd is not None and time.monotonic() < drained:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                break
            self._read_some(0)

    def hangup(self):
        """Closes the terminal: the program gets SIGHUP and its reads end."""
        if self.fd is not None:
            try:
                os.close(self.fd)
            except OSError:
                pass
            self.fd = None
            self.eof = True

    def close(self):
        """Ends the program for good if it still runs (SIGKILL), reaps it, closes the terminal."""
        if self.code is None:
            self.signal(signal.SIGKILL)
            try:
                self._reap(0)
            except ChildProcessError:
                self.code = -signal.SIGKILL
        self.hangup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
