"""A program on a bare pseudo-terminal, without tmux: for timing and byte-exact tests where a
rendered screen is not needed (echo delays, CPU use while idle, raw output)."""

import os
import pty
import select
import signal
import struct
import termios
import fcntl
import time


def cpu_seconds(pid):
    """User plus system CPU time of a running process, in seconds (from /proc)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class PtyProcess:
    """argv on a new pseudo-terminal (cols x rows), current directory cwd, extra env."""

    def __init__(self, argv, cwd=None, env=None, size=(80, 25)):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if cwd:
                    os.chdir(cwd)
                e = dict(os.environ)
                e.update(env or {})
                os.execvpe(argv[0], [str(a) for a in argv], e)
            finally:
                os._exit(127)
        # Programs started later must not inherit this terminal's master, or closing it here
        # would no longer hang this program up.
        os.set_inheritable(self.fd, False)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.output = bytearray()     # everything read so far
        self._status = None

    def write(self, data: bytes):
        os.write(self.fd, data)

    def _read_some(self, timeout):
        if self.fd is None:
            return False
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.output += data
        return True

    def read_until(self, needle: bytes, timeout=10.0, start=0):
        """Reads until `needle` appears in the output at or after `start`; returns the offset
        just past it. Fails when the time runs out or the terminal closes first."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.output.find(needle, start)
            if at >= 0:
                return at + len(needle)
            left = deadline - time.monotonic()
            if left <= 0 or not self._read_some(min(left, 0.5)):
                raise AssertionError("no %r in the output; tail: %r" % (needle, bytes(self.output[-200:])))

    def read_for(self, seconds):
        """Collects output for a while; returns what arrived in that time."""
        before = len(self.output)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self._read_some(deadline - time.monotonic()):
            pass
        return bytes(self.output[before:])

    def cpu_seconds(self):
        return cpu_seconds(self.pid)

    def hangup(self):
        """Closes the terminal: the program gets SIGHUP and its reads end."""
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def wait(self, timeout=10.0):
        """Exit code (minus the signal number when a signal ended it), reading output meanwhile."""
        deadline = time.monotonic() + timeout
        while self._status is None:
            got, status = os.waitpid(self.pid, os.WNOHANG)
            if got == self.pid:
                self._status = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end within %.1fs" % timeout)
            if not self._read_some(0.01):
                time.sleep(0.005)
        return self._status

    def close(self):
        if self._status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            self._status = -signal.SIGKILL
        self.hangup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
