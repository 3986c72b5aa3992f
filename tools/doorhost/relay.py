"""Runs a door on a pseudo-terminal and relays it to the terminal at hand.

The relay is the only process between the door and the caller's terminal:

    local terminal (or tmux pane) <-> relay <-> pty master | pty slave <-> door

Door output is logged raw (when asked), then translated for the local terminal; local keys
are translated back to code page 437. Closing the master is the caller hanging up: the
kernel sends SIGHUP to the door and its reads end.
"""

import dataclasses
import errno
import fcntl
import json
import os
import pty
import select
import signal
import struct
import sys
import termios
import time
import tty

from .cp437 import KeyTranslator, OutputTranslator


@dataclasses.dataclass
class RelayOptions:
    argv: list
    cwd: str = None
    env: dict = None               # extra environment variables for the door
    utf8: bool = True              # translate code page 437 <-> UTF-8
    bbs_keys: bool = True          # local Backspace and Delete sent as a BBS terminal sends them
    bbs: bool = True               # home after ESC [2J, clear on form feed
    log: str = None                # file that gets every byte the door wrote
    keys_fifo: str = None          # FIFO whose bytes go to the door unchanged
    status: str = None             # JSON file written when the door has ended
    pidfile: str = None            # written once the door runs: "relaypid doorpid"
    size: tuple = None             # (columns, rows) of the door's terminal
    slave_raw: bool = False        # start the door's terminal in raw mode
    hangup_key: int = None         # a local key that hangs up instead of reaching the door
    linger: bool = False           # after the door ends, stay until hung up or signalled
    kill_after: float = 10.0       # seconds a hung-up door gets before SIGKILL
    watch_pid: int = None          # hang up and leave once this process is gone
    end_mark: str = None           # title given to the local terminal after the door's output


def _winsize(fd):
    try:
        rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
        if rows and cols:
            return cols, rows
    except OSError:
        pass
    return None


def _set_winsize(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def _write_all(fd, data):
    while data:
        try:
            n = os.write(fd, data)
        except InterruptedError:
            continue
        except BlockingIOError:
            select.select([], [fd], [], 1.0)
            continue
        data = data[n:]


def _write_json(path, value):
    temp = path + ".tmp"
    with open(temp, "w") as f:
        json.dump(value, f)
    os.replace(temp, path)


def _gone(pid):
    if pid is None:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except PermissionError:
        pass
    return False


def _spawn(opts):
    """Starts the door on a new pty. Returns (pid, master, the terminal mode the door starts
    with): the mode is read before the door runs, so a door that changes it at once cannot be
    mistaken for one that left it changed."""
    ready_r, ready_w = os.pipe2(os.O_CLOEXEC)
    go_r, go_w = os.pipe2(os.O_CLOEXEC)
    pid, master = pty.fork()
    if pid == 0:
        try:
            if opts.slave_raw:
                tty.setraw(0)
            os.write(ready_w, b"r")
            os.read(go_r, 1)
            if opts.cwd:
                os.chdir(opts.cwd)
            env = dict(os.environ)
            env.update(opts.env or {})
            os.execvpe(opts.argv[0], opts.argv, env)
        except BaseException as e:  # noqa: BLE001 - the child must never return
            os.write(2, ("doorhost: cannot start %s: %s\r\n" % (opts.argv[0], e)).encode())
        finally:
            os._exit(127)
    os.close(ready_w)
    os.close(go_r)
    os.read(ready_r, 1)
    try:
        initial = termios.tcgetattr(master)
    except termios.error:
        initial = None
    os.write(go_w, b"g")
    os.close(ready_r)
    os.close(go_w)
    return pid, master, initial


def run(opts: RelayOptions, local_in=0, local_out=1):
    """Runs the door to its end and returns the status dict (also written to opts.status):
    {"code": exit code or None, "signal": signal number or None, "hungup": bool,
     "termios_restored": bool or None, "echo": bool, "icanon": bool}."""
    return _Relay(opts, local_in, local_out).run()


class _Relay:
    """One door run: the door's pty master, the local terminal (or none), the keys FIFO, and
    what is known of the door's end."""

    def __init__(self, opts, local_in, local_out):
        self.opts = opts
        self.local_in, self.local_out = local_in, local_out
        self.local_is_tty = local_in is not None and os.isatty(local_in)
        self.local_open = local_in is not None
        self.local_lost = False        # writing to the local terminal failed: it hung up
        self.caught = []               # signals not acted on yet
        self.wake_r = self.wake_w = None
        self.saved_local = None
        self.keys_fd = None
        self.log = None
        self.pid = self.master = self.initial_termios = None
        self.exited = None             # waitpid status once the door has ended
        self.pending = bytearray()     # keys not yet taken by the door's terminal
        self.out = OutputTranslator(utf8=opts.utf8, bbs=opts.bbs)
        self.keys = KeyTranslator(utf8=opts.utf8, bbs_keys=opts.bbs_keys)
        self.status = {"code": None, "signal": None, "hungup": False, "termios_restored": None,
                       "echo": None, "icanon": None}

    # -- start and end -----------------------------------------------------------------------

    def run(self):
        self._catch_signals()
        opts = self.opts
        if self.local_is_tty:
            self.saved_local = termios.tcgetattr(self.local_in)
        if opts.keys_fifo:
            self.keys_fd = os.open(opts.keys_fifo, os.O_RDWR | os.O_NONBLOCK)
        if opts.log:
            self.log = open(opts.log, "wb", buffering=0)
        self.pid, self.master, self.initial_termios = _spawn(opts)
        size = opts.size or (self.local_is_tty and _winsize(self.local_in)) or (80, 25)
        _set_winsize(self.master, *size)
        if self.local_is_tty:
            tty.setraw(self.local_in)
        if opts.pidfile:
            with open(opts.pidfile + ".tmp", "w") as f:
                f.write("%d %d\n" % (os.getpid(), self.pid))
            os.replace(opts.pidfile + ".tmp", opts.pidfile)
        os.set_blocking(self.master, False)
        try:
            while self.master is not None and self._step():
                pass
        finally:
            self._finish()
        if opts.linger:
            self._linger()
        return self.status

    def _catch_signals(self):
        self.wake_r, self.wake_w = os.pipe()
        os.set_blocking(self.wake_w, False)

        def on_signal(signum, _frame):
            self.caught.append(signum)
            try:
                os.write(self.wake_w, b"x")
            except OSError:
                pass

        for s in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGWINCH, signal.SIGCHLD):
            signal.signal(s, on_signal)

    def _finish(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self._reap(block=True)
        self._mark_end()
        if os.WIFEXITED(self.exited):
            self.status["code"] = os.WEXITSTATUS(self.exited)
        elif os.WIFSIGNALED(self.exited):
            self.status["signal"] = os.WTERMSIG(self.exited)
        if self.opts.status:
            _write_json(self.opts.status, self.status)
        if self.log:
            self.log.close()
        if self.saved_local is not None:
            try:
                termios.tcsetattr(self.local_in, termios.TCSAFLUSH, self.saved_local)
            except termios.error:
                pass                  # the local terminal is gone (it hung up)

    def _mark_end(self):
        # A terminal handles its input in order: once it shows this title, it has drawn all
        # the door wrote. Written before the status, so a reader of the status can wait for it.
        if self.opts.end_mark is None or self.local_out is None or self.local_lost:
            return
        try:
            _write_all(self.local_out, b"\x1b]2;" + self.opts.end_mark.encode() + b"\x1b\\")
        except OSError:
            self.local_lost = True

    def _linger(self):
        # Keep the pane (and its screen) until whoever started us is done with it.
        while not any(s in self.caught for s in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT)) \
                and not _gone(self.opts.watch_pid):
            if select.select([self.wake_r], [], [], 1.0)[0]:
                os.read(self.wake_r, 512)

    def _reap(self, block=False):
        if self.exited is None:
            try:
                got, st = os.waitpid(self.pid, 0 if block else os.WNOHANG)
            except ChildProcessError:
                got, st = self.pid, 0
            if got == self.pid:
                self.exited = st
        return self.exited is not None

    def _termios_now(self):
        try:
            return termios.tcgetattr(self.master)
        except termios.error:
            return None

    def _door_done(self):
        """After the door's end: takes the rest of its output and the mode it left its
        terminal in."""
        # Output written just before the end may still be on its way through the pty: read
        # until the terminal reads as closed (at once, unless a child of the door holds it).
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.05)[0] and not self._drain_master():
                break
        final = self._termios_now()
        self._reap(block=True)
        if self.initial_termios is not None and final is not None:
            self.status["termios_restored"] = final == self.initial_termios
            self.status["echo"] = bool(final[3] & termios.ECHO)
            self.status["icanon"] = bool(final[3] & termios.ICANON)

    def _hang_up(self):
        self.status["hungup"] = True
        if self.master is not None:
            os.close(self.master)
            self.master = None
        deadline = time.monotonic() + self.opts.kill_after
        while not self._reap():
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                self._reap(block=True)
                self.status["killed"] = True
                break
            time.sleep(0.01)

    # -- one turn of the relay -----------------------------------------------------------------

    def _step(self):
        """Waits for the door, the keys, the local terminal or a signal and acts on it; False
        once the run is over."""
        fds = [self.master, self.wake_r]
        if self.keys_fd is not None:
            fds.append(self.keys_fd)
        if self.local_open:
            fds.append(self.local_in)
        wfds = [self.master] if self.pending else []
        try:
            readable, _, _ = select.select(fds, wfds, [], 1.0)
        except InterruptedError:
            return True
        if self.wake_r in readable:
            os.read(self.wake_r, 512)
        if _gone(self.opts.watch_pid):
            self.caught.append(signal.SIGHUP)
        self._act_on_signals()
        if self.master is None:
            return False
        if self.master in readable and not self._drain_master():
            self._door_done()
            return False
        if self.local_lost:
            self._hang_up()
            return False
        if self.keys_fd is not None and self.keys_fd in readable:
            try:
                self.pending += os.read(self.keys_fd, 4096)
            except BlockingIOError:
                pass
        if self.local_open and self.local_in in readable and not self._take_local_keys():
            return False
        self._send_keys()
        if self._reap() and self.master is not None:
            # The door has ended (its end may be seen before its terminal reads as closed).
            self._door_done()
            return False
        return True

    def _act_on_signals(self):
        while self.caught:
            signum = self.caught.pop(0)
            if signum in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
                self._hang_up()
                break
            if signum == signal.SIGWINCH and self.local_is_tty:
                new = _winsize(self.local_in)
                if new and self.master is not None:
                    _set_winsize(self.master, *new)

    def _drain_master(self):
        """Relays what the door wrote; False once its side of the terminal is closed."""
        while True:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                return True
            except OSError as e:
                if e.errno == errno.EIO:
                    return False
                raise
            if not data:
                return False
            if self.log:
                self.log.write(data)
            if self.local_out is not None:
                try:
                    _write_all(self.local_out, self.out.feed(data))
                except OSError:
                    # The local terminal is gone: the caller has hung up.
                    self.local_lost = True
                    return True

    def _take_local_keys(self):
        """Reads the local terminal's keys; False when that ended the run (a hangup)."""
        try:
            data = os.read(self.local_in, 4096)
        except OSError:
            data = b""
        if not data:
            # A terminal that closes is the caller hanging up; the end of piped keys only
            # means there are no more of them.
            self.local_open = False
            if self.local_is_tty:
                self._drain_master()
                self._hang_up()
                return False
            return True
        key = self.opts.hangup_key
        if key is not None and key in data:
            self.pending += self.keys.feed(data[:data.index(key)])
            self._hang_up()
            return False
        self.pending += self.keys.feed(data)
        return True

    def _send_keys(self):
        if self.pending and self.master is not None:
            try:
                n = os.write(self.master, self.pending)
                del self.pending[:n]
            except (BlockingIOError, InterruptedError):
                pass
            except OSError:
                self.pending.clear()
