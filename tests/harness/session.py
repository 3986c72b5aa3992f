"""A door run inside its own tmux server, driven like a caller's terminal."""

import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

import builtprograms
from doorhost.board import Board
from doorhost.cp437 import to_cp437

from .helpers import start_helper
from .patience import patience
from .ptyproc import cpu_seconds
from .screen import Screen, parse_capture

_HERE = os.path.dirname(os.path.abspath(__file__))
_TOOLS = os.path.join(os.path.dirname(os.path.dirname(_HERE)), "tools")

_TMUX_CONF = """\
set -g status off
set -g escape-time 0
set -g history-limit 2000
set -g remain-on-exit off
set -g exit-empty on
set -g default-terminal screen
"""


class TmuxError(RuntimeError):
    pass


def source_dir():
    return os.path.abspath(os.environ.get("DOORS_SOURCE") or os.path.dirname(os.path.dirname(_HERE)))


def build_dir():
    return os.path.abspath(os.environ.get("DOORS_BUILD") or os.path.join(source_dir(), "build"))


def program(name):
    """Path of a program of this build by its name (tallix, kitdriver, ...), from the listing
    that CMake wrote (DOORS_PROGRAMS, else the build directory's). Raises MissingProgram when
    the build has no such program or it is not built."""
    listing = os.environ.get("DOORS_PROGRAMS") or builtprograms.listing(build_dir())
    return builtprograms.path(name, listing)


class Session:
    """One program on a pseudo-terminal, relayed into an 80x25 tmux pane.

    argv:      the program and its arguments
    cwd:       its current directory
    env:       extra environment variables
    size:      (columns, rows) of the pane and of the program's terminal
    utf8:      translate code page 437 to UTF-8 on the way to tmux (else bytes unchanged)
    bbs:       ANSI-BBS behaviour: home after ESC [2J, clear on form feed
    slave_raw: start the program's terminal in raw mode (for programs that don't set it)
    workdir:   where the session keeps its log, key FIFO and status (default: a new temp dir)
    """

    # The pane's title once the relay has passed on all the program wrote.
    _END_MARK = "doors-session-ended"

    def __init__(self, argv, cwd=None, env=None, size=(80, 25), utf8=True, bbs=True,
                 slave_raw=False, workdir=None, start_timeout=10.0):
        self.argv = [str(a) for a in argv]
        self.size = size
        self._own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="ses")
        self.socket = "doors-%d-%s" % (os.getpid(), uuid.uuid4().hex[:10])
        self.log_path = os.path.join(self.workdir, "output.raw")
        self.status_path = os.path.join(self.workdir, "status.json")
        self.pid_path = os.path.join(self.workdir, "relay.pid")
        self.fifo_path = os.path.join(self.workdir, "keys.fifo")
        for p in (self.status_path, self.pid_path):
            if os.path.exists(p):
                os.unlink(p)
        os.mkfifo(self.fifo_path)
        conf = os.path.join(self.workdir, "tmux.conf")
        with open(conf, "w") as f:
            f.write(_TMUX_CONF)
        relay = [sys.executable, os.path.join(_TOOLS, "doorhost"), "relay",
                 "--log", self.log_path, "--keys-fifo", self.fifo_path,
                 "--status", self.status_path, "--pidfile", self.pid_path,
                 "--size", str(size[0]), str(size[1]), "--linger", "--end-mark", self._END_MARK,
                 "--watch-pid", str(os.getpid())]     # no stray servers if the test dies
        if cwd:
            relay += ["--cwd", os.path.abspath(cwd)]
        if not utf8:
            relay.append("--cp437")
        if not bbs:
            relay.append("--no-bbs")
        if slave_raw:
            relay.append("--slave-raw")
        for k, v in (env or {}).items():
            relay += ["--env", "%s=%s" % (k, v)]
        relay += ["--"] + self.argv
        self._keys_fd = None
        self._closed = False
        self.relay_pid = self.door_pid = None
        self._socket_path = None
        env_tmux = dict(os.environ)
        env_tmux.pop("TMUX", None)
        env_tmux["LANG"] = env_tmux["LC_ALL"] = "C.UTF-8"
        self._tmux_env = env_tmux
        self._tmux("-f", conf, "new-session", "-d", "-s", "door", "-x", str(size[0]),
                   "-y", str(size[1]), shlex.join(relay))
        self._socket_path = self._tmux("display-message", "-p", "#{socket_path}").strip()
        deadline = time.monotonic() + patience(start_timeout)
        while not os.path.exists(self.pid_path):
            if time.monotonic() > deadline:
                text = self._capture_plain() if self._alive() else ""
                self.close()
                raise TmuxError("the relay did not start: %s" % text)
            time.sleep(0.01)
        with open(self.pid_path) as f:
            self.relay_pid, self.door_pid = (int(x) for x in f.read().split())
        self._keys_fd = os.open(self.fifo_path, os.O_WRONLY)

    # -- tmux -------------------------------------------------------------------------------

    def _tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                                env=self._tmux_env)
        if check and result.returncode != 0:
            raise TmuxError("tmux %s: %s" % (" ".join(args[:2]), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", errors="replace")

    def _alive(self):
        """True while this session's tmux server runs."""
        return subprocess.run(["tmux", "-L", self.socket, "has-session", "-t", "door"],
                              capture_output=True, env=self._tmux_env).returncode == 0

    def _capture_plain(self):
        return self._tmux("capture-pane", "-p", "-N", "-t", "door")

    # -- keys -------------------------------------------------------------------------------

    def type(self, keys, delay=0.0):
        """Sends keys to the program as a caller's terminal would: bytes unchanged, a str as
        code page 437. With a delay, one key at a time with that many seconds between."""
        data = to_cp437(keys) if isinstance(keys, str) else bytes(keys)
        if delay:
            for i in range(len(data)):
                os.write(self._keys_fd, data[i:i + 1])
                time.sleep(delay)
        else:
            os.write(self._keys_fd, data)

    def send_terminal_keys(self, text):
        """Types text on the local terminal (the tmux pane), as UTF-8: it goes through the
        relay's UTF-8 to code page 437 translation."""
        self._tmux("send-keys", "-t", "door", "-l", text)

    # -- screen -----------------------------------------------------------------------------

    def screen(self) -> Screen:
        """The pane as it is now. The text and the cursor come from two tmux commands; a
        capture is taken again until the cursor reads the same before and after the text, so
        the two belong to one moment."""
        def cursor():
            out = self._tmux("display-message", "-p", "-t", "door", "#{cursor_x} #{cursor_y}")
            return tuple(int(v) for v in out.split())
        before = cursor()
        for _ in range(50):
            text = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "door")
            after = cursor()
            if after == before:
                break
            before = after
        return Screen(parse_capture(text, *self.size), after)

    def text(self) -> str:
        return self.screen().text

    def wait_for(self, predicate, timeout=10.0, what="the condition"):
        """Polls the screen until predicate(screen) is true; returns that screen.
        Fails with the last screen in the message."""
        timeout = patience(timeout)
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out after %.1fs waiting for %s; screen:\n%s\n%s"
                                     % (timeout, what, screen.text, self._exit_note()))
            time.sleep(0.03)

    def wait_for_text(self, text, timeout=10.0):
        return self.wait_for(lambda s: text in s, timeout, repr(text))

    def wait_gone(self, text, timeout=10.0):
        return self.wait_for(lambda s: text not in s, timeout, "%r to go" % text)

    def wait_for_output(self, data: bytes, timeout=10.0):
        """Waits until the raw output holds the bytes; returns all the raw output."""
        deadline = time.monotonic() + patience(timeout)
        while True:
            raw = self.raw_output()
            if data in raw:
                return raw
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r in the output; tail: %r"
                                     % (data, raw[-300:]))
            time.sleep(0.02)

    def raw_output(self) -> bytes:
        """Every byte the program has written so far, untranslated."""
        try:
            with open(self.log_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    # -- the end ----------------------------------------------------------------------------

    def status(self):
        """The relay's record of the end ({"code", "signal", "hungup", "termios_restored",
        "echo", "icanon"}), or None while the program runs."""
        try:
            with open(self.status_path) as f:
                return json.load(f)
        except (FileNotFoundError, json.JSONDecodeError):
            return None

    def running(self) -> bool:
        return self.status() is None

    def hangup(self):
        """The caller hangs up: the relay closes the program's terminal (it gets SIGHUP)."""
        if self.relay_pid and self.running():
            os.kill(self.relay_pid, signal.SIGHUP)

    def wait_exit(self, timeout=10.0) -> int:
        """Waits for the program to end; returns its exit code (minus the signal number if a
        signal ended it)."""
        timeout = patience(timeout)
        deadline = time.monotonic() + timeout
        while True:
            st = self.status()
            if st is not None:
                self._wait_drawn(deadline)
                return st["code"] if st["code"] is not None else -(st["signal"] or 0)
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end within %.1fs; screen:\n%s"
                                     % (timeout, self.text()))
            time.sleep(0.01)

    def _wait_drawn(self, deadline):
        # The status is written once the program's last output has gone to tmux, which may
        # draw it a moment later: the screen read after wait_exit() shows it all.
        while time.monotonic() < deadline + patience(5.0):
            if self._tmux("display-message", "-p", "-t", "door", "#{pane_title}",
                          check=False).strip() == self._END_MARK or not self._alive():
                return
            time.sleep(0.01)

    def cpu_seconds(self):
        """CPU time the program has used so far (while it runs)."""
        return cpu_seconds(self.door_pid)

    def _exit_note(self):
        st = self.status()
        return "(program ended: %s)" % st if st else "(program still running)"

    def close(self):
        """Hangs up if needed, stops the tmux server and removes the session's files."""
        if self._closed:
            return
        self._closed = True
        if self._keys_fd is not None:
            os.close(self._keys_fd)
        if self.relay_pid and self.running():
            self.hangup()
            deadline = time.monotonic() + 12
            while self.running() and time.monotonic() < deadline:
                time.sleep(0.01)
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       env=self._tmux_env)
        if self.relay_pid:
            deadline = time.monotonic() + 5
            while _pid_alive(self.relay_pid) and time.monotonic() < deadline:
                time.sleep(0.01)
        if self._socket_path:
            try:
                os.unlink(self._socket_path)      # tmux leaves it behind after kill-server
            except OSError:
                pass
        if self._own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie of tmux's is gone for our purposes.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class DoorTestCase(unittest.TestCase):
    """A TestCase with a scratch directory per test, a board in it, and sessions that are
    closed (tmux servers stopped) when the test ends.

        board = self.make_board(nodes=2)            # self.tmp/CTRL, DATA, NODE1 ...
        nodedir, xtrn = board.make_node(1, seclevel=90)
        s = self.start_door("tallix", nodedir, cwd=self.doordir)
    """

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp(prefix="dt")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.doordir = os.path.join(self.tmp, "DOOR")
        os.makedirs(self.doordir)

    def make_board(self, nodes=1, users=("Sysop",)):
        return Board(self.tmp, nodes=nodes, users=users)

    def require(self, name):
        """Path of a built program; the test fails when the build lacks it."""
        try:
            return program(name)
        except builtprograms.MissingProgram as e:
            self.fail(str(e))

    def require_for_anyone(self, name):
        """Like require, but a copy that every user may run, for a test that runs it as another
        user: the build itself may lie in a directory only its owner can enter (a clone in a
        private temporary directory)."""
        path = self.require(name)
        bindir = tempfile.mkdtemp(prefix="dtbin")
        self.addCleanup(shutil.rmtree, bindir, ignore_errors=True)
        os.chmod(bindir, 0o755)
        copy = os.path.join(bindir, os.path.basename(path))
        shutil.copy2(path, copy)
        os.chmod(copy, 0o755)
        return copy

    def start(self, argv, **kwargs):
        kwargs.setdefault("workdir", tempfile.mkdtemp(prefix="ses", dir=self.tmp))
        session = Session(argv, **kwargs)
        self.addCleanup(session.close)
        return session

    def spawn(self, argv, **popen_args):
        """A helper process (subprocess.Popen's arguments), killed and reaped when the test
        ends, however it ends."""
        return start_helper(self, argv, **popen_args)

    def start_door(self, name, nodedir=None, cwd=None, relative=True, **kwargs):
        """Starts tallix/formix (node directory as the argument) or dialdex (no argument, in
        the node directory unless cwd says otherwise). The node directory is passed relative
        to cwd unless relative is False."""
        path = self.require(name)
        cwd = cwd or (nodedir if name == "dialdex" else self.doordir)
        argv = [path]
        if nodedir is not None and name != "dialdex":
            arg = os.path.relpath(nodedir, cwd) if relative else os.path.abspath(nodedir)
            argv.append(arg.rstrip("/") + "/")
        return self.start(argv, cwd=cwd, **kwargs)
