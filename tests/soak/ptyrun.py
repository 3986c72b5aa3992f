"""One door run on a pseudo-terminal, as a caller's connection sees it: keys in, bytes out,
waits for texts on the screen, and at the end the exit status with the CPU time the run used
(from wait4), so a run that spun shows up however it ended."""

import re
import time

from harness.ptyproc import PtyProcess, Timeout  # noqa: F401  (Timeout: the soak's too)

_ANSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x01.")


def plain(data: bytes) -> str:
    """The text of door output without escape sequences, code page 437 as text."""
    return _ANSI.sub(b"", data).decode("cp437")


class Gone(Exception):
    """The door ended (or its terminal closed) while the caller waited for something."""


class DoorRun(PtyProcess):
    def __init__(self, argv, cwd, env=None, size=(80, 25)):
        super().__init__(argv, cwd=cwd, env=env, size=size)
        self.mark = 0              # expect() looks at output from here on
        self.before = ""           # what expect() passed over before its match

    def write(self, data):
        try:
            super().write(data)
        except OSError:
            raise Gone()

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
            if not self._read_some(min(left, 0.25)):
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
        self.read_for(seconds)

    def wait(self, timeout=20.0):
        """Exit code; the terminal is closed afterwards."""
        code = super().wait(timeout)
        self.hangup()
        return code

    def kill(self):
        """Ends the run for good (cleanup); reaps it."""
        self.close()
