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
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    caught = []

    def on_signal(signum, _frame):
        caught.append(signum)
        try:
            os.write(wake_w, b"x")
        except OSError:
            pass

    for s in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGWINCH, signal.SIGCHLD):
        signal.signal(s, on_signal)

    local_is_tty = local_in is not None and os.isatty(local_in)
    saved_local = termios.tcgetattr(local_in) if local_is_tty else None
    keys_fd = os.open(opts.keys_fifo, os.O_RDWR | os.O_NONBLOCK) if opts.keys_fifo else None
    log = open(opts.log, "wb", buffering=0) if opts.log else None

    pid, master, initial_termios = _spawn(opts)
    size = opts.size or (local_is_tty and _winsize(local_in)) or (80, 25)
    _set_winsize(master, *size)
    if local_is_tty:
        tty.setraw(local_in)
    if opts.pidfile:
        with open(opts.pidfile + ".tmp", "w") as f:
            f.write("%d %d\n" % (os.getpid(), pid))
        os.replace(opts.pidfile + ".tmp", opts.pidfile)

    out = OutputTranslator(utf8=opts.utf8, bbs=opts.bbs)
    keys = KeyTranslator(utf8=opts.utf8, bbs_keys=opts.bbs_keys)
    pending = bytearray()          # keys not yet taken by the door's terminal
    os.set_blocking(master, False)
    status = {"code": None, "signal": None, "hungup": False, "termios_restored": None,
              "echo": None, "icanon": None}
    exited = None                  # waitpid status once the door has ended
    local_open = local_in is not None
    local_lost = []

    def reap(block=False):
        nonlocal exited
        if exited is None:
            try:
                got, st = os.waitpid(pid, 0 if block else os.WNOHANG)
            except ChildProcessError:
                got, st = pid, 0
            if got == pid:
                exited = st
        return exited is not None

    def drain_master():
        """Relays what the door wrote; False once its side of the terminal is closed."""
        while True:
            try:
                data = os.read(master, 65536)
            except BlockingIOError:
                return True
            except OSError as e:
                if e.errno == errno.EIO:
                    return False
                raise
            if not data:
                return False
            if log:
                log.write(data)
            if local_out is not None:
                try:
                    _write_all(local_out, out.feed(data))
                except OSError:
                    # The local terminal is gone: the caller has hung up.
                    local_lost.append(True)
                    return True

    def termios_now():
        try:
            return termios.tcgetattr(master)
        except termios.error:
            return None

    def door_done():
        """After the door's end: takes the rest of its output and the mode it left its
        terminal in."""
        # Output written just before the end may still be on its way through the pty: read
        # until the terminal reads as closed (at once, unless a child of the door holds it).
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.05)[0] and not drain_master():
                break
        final = termios_now()
        reap(block=True)
        if initial_termios is not None and final is not None:
            status["termios_restored"] = final == initial_termios
            status["echo"] = bool(final[3] & termios.ECHO)
            status["icanon"] = bool(final[3] & termios.ICANON)

    def hang_up():
        nonlocal master
        status["hungup"] = True
        if master is not None:
            os.close(master)
            master = None
        deadline = time.monotonic() + opts.kill_after
        while not reap():
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                reap(block=True)
                status["killed"] = True
                break
            time.sleep(0.01)

    try:
        while master is not None:
            fds = [master, wake_r]
            if keys_fd is not None:
                fds.append(keys_fd)
            if local_open:
                fds.append(local_in)
            wfds = [master] if pending else []
            try:
                readable, writable, _ = select.select(fds, wfds, [], 1.0)
            except InterruptedError:
                continue
            if wake_r in readable:
                os.read(wake_r, 512)
            if _gone(opts.watch_pid):
                caught.append(signal.SIGHUP)
            while caught:
                signum = caught.pop(0)
                if signum in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
                    hang_up()
                    break
                if signum == signal.SIGWINCH and local_is_tty:
                    new = _winsize(local_in)
                    if new and master is not None:
                        _set_winsize(master, *new)
            if master is None:
                break
            if master in readable and not drain_master():
                door_done()
                break
            if local_lost:
                hang_up()
                break
            if keys_fd is not None and keys_fd in readable:
                try:
                    pending += os.read(keys_fd, 4096)
                except BlockingIOError:
                    pass
            if local_open and local_in in readable:
                try:
                    data = os.read(local_in, 4096)
                except OSError:
                    data = b""
                if not data:
                    # A terminal that closes is the caller hanging up; the end of piped keys
                    # only means there are no more of them.
                    local_open = False
                    if local_is_tty:
                        drain_master()
                        hang_up()
                        break
                    continue
                if opts.hangup_key is not None and opts.hangup_key in data:
                    pending += keys.feed(data[:data.index(opts.hangup_key)])
                    hang_up()
                    break
                pending += keys.feed(data)
            if pending and master is not None:
                try:
                    n = os.write(master, pending)
                    del pending[:n]
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    pending.clear()
            if reap() and master is not None:
                # The door has ended (its end may be seen before its terminal reads as closed).
                door_done()
                break
    finally:
        if master is not None:
            os.close(master)
            master = None
        reap(block=True)
        if os.WIFEXITED(exited):
            status["code"] = os.WEXITSTATUS(exited)
        elif os.WIFSIGNALED(exited):
            status["signal"] = os.WTERMSIG(exited)
        if opts.status:
            _write_json(opts.status, status)
        if log:
            log.close()
        if saved_local is not None:
            try:
                termios.tcsetattr(local_in, termios.TCSAFLUSH, saved_local)
            except termios.error:
                pass                  # the local terminal is gone (it hung up)

    if opts.linger:
        # Keep the pane (and its screen) until whoever started us is done with it.
        while not any(s in caught for s in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT)) \
                and not _gone(opts.watch_pid):
            if select.select([wake_r], [], [], 1.0)[0]:
                os.read(wake_r, 512)
    return status
