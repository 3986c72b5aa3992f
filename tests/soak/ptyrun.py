"""One door run on a pseudo-terminal, as a caller's connection sees it: keys in, bytes out, and
at the end the exit status with the CPU time the run used (from wait4), so a run that spun
shows up however it ended."""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import threading
import time

_ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x01.")


def plain(data: bytes) -> str:
    """The text of door output without escape sequences, code page 437 as text."""
    return _ANSI.sub(b"", data).decode("cp437")


# The pty master that pty.fork returns is inheritable: a door started on another node meanwhile
# would keep this terminal open, and a hangup here would not reach this door until that one
# ended. Forks and the flag's clearing go under one lock.
_FORKING = threading.Lock()


class Gone(Exception):
    """The door ended (or its terminal closed) while the caller waited for something."""


class Timeout(Exception):
    pass


class DoorRun:
    def __init__(self, argv, cwd, env=None, size=(80, 25)):
        self.argv = [str(a) for a in argv]
        self.started = time.monotonic()
        with _FORKING:
            pid, fd = pty.fork()
            if pid != 0:
                os.set_inheritable(fd, False)
        if pid == 0:
            try:
                os.chdir(cwd)
                e = dict(os.environ)
                e.update(env or {})
                os.execvpe(self.argv[0], self.argv, e)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.output = bytearray()
        self.mark = 0              # expect() looks at output from here on
        self.code = None           # exit code, minus the signal number after a signal
        self.cpu = None            # user + system seconds of the run
        self.wall = None
        self.maxrss_kb = None      # peak resident memory of the run
        self.eof = False
        self.before = ""           # what expect() passed over before its match

    # -- input and output ------------------------------------------------------------------

    def write(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        try:
            os.write(self.fd, data)
        except OSError:
            raise Gone()

    def _pump(self, timeout):
        if self.eof:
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

    def text(self, start=None):
        return plain(bytes(self.output[self.mark if start is None else start:]))

    def expect(self, *needles, timeout=20.0):
        """Waits until one of the texts shows in the output after the mark (escape sequences
        ignored); moves the mark past it and returns its index."""
        deadline = time.monotonic() + timeout
        while True:
            seen = self.text()
            best = None
            for i, n in enumerate(needles):
                at = seen.find(n)
                if at >= 0 and (best is None or at < best[0]):
                    best = (at, i, n)
            if best:
                self.before = seen[:best[0]]
                # Move the mark to just past the match, counted in raw bytes.
                self._advance(best[0] + len(best[2]))
                return best[1]
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout("waited for %r; tail %r" % (needles, seen[-300:]))
            if not self._pump(min(left, 0.25)):
                raise Gone("ended while waiting for %r; tail %r" % (needles, seen[-300:]))

    def _advance(self, nchars):
        raw = bytes(self.output[self.mark:])
        count, i = 0, 0
        while i < len(raw) and count < nchars:
            m = _ANSI.match(raw, i)
            if m:
                i = m.end()
                continue
            i += 1
            count += 1
        self.mark += i

    def settle(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self._pump(deadline - time.monotonic()):
            pass

    # -- the end ---------------------------------------------------------------------------

    def _reap(self, flags):
        got, status, usage = os.wait4(self.pid, flags)
        if got != self.pid:
            return False
        self.code = os.waitstatus_to_exitcode(status)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.maxrss_kb = usage.ru_maxrss
        self.wall = time.monotonic() - self.started
        return True

    def wait(self, timeout=20.0):
        """Exit code; reads output meanwhile so the door never blocks on a full terminal."""
        deadline = time.monotonic() + timeout
        while self.code is None:
            if self._reap(os.WNOHANG):
                break
            if time.monotonic() > deadline:
                raise Timeout("did not end within %.0fs; tail %r" % (timeout, self.text()[-300:]))
            if not self._pump(0.05):
                time.sleep(0.01)
        self._closefd()
        return self.code

    def hangup(self):
        """The caller drops the line: the terminal closes under the door."""
        self._closefd()

    def signal(self, sig):
        try:
            os.kill(self.pid, sig)
        except ProcessLookupError:
            pass

    def kill(self):
        """Ends the run for good (cleanup); reaps it."""
        if self.code is None:
            self.signal(signal.SIGKILL)
            self._reap(0)
        self._closefd()

    def _closefd(self):
        if self.fd is not None:
            try:
                os.close(self.fd)
            except OSError:
                pass
            self.fd = None
            self.eof = True
