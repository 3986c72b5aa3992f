"""The connection host: one door run for a caller whose connection is this process's standard
input and output, as inetd, a systemd `Accept=yes` socket or socat start it.

    doorhost connect BOARD DOOR [--profile FILE]

It takes the first free node of the board (a node is taken by an exclusive lock on its
.inuse file, held until the door has ended), writes the node's drop file for the caller the
board's profile describes, marks the node in use in NODE.DAB, starts the door on the
connection and waits for it. However the door ends (its own end, the caller hanging up, a
signal, SIGKILL), the node is marked waiting for a call again and its lock is let go. When
every node is taken the caller reads "All nodes are busy." and the connection ends.
"""

import os
import select
import signal
import socket
import stat
import subprocess

from . import host
from .board import Board
from .dropfiles import write_door32
from .errors import HostError

# What a connection's caller is when the board's profile does not say: a new user, whom only
# FORMIX is meant for.
DEFAULT_PROFILE = "connect.profile"

# The doors a connection may ask for by name; they are found beside the installed doorhost.
DOOR_NAMES = ("tallix", "formix", "dialdex")

IO_MODES = ("auto", "terminal", "pipe", "telnet", "raw")
CHARSETS = ("cp437", "utf-8")
DROP_FILES = ("XTRN.DAT", "DOOR32.SYS")

BUSY = b"All nodes are busy.\r\n"


def add_command(sub):
    c = sub.add_parser("connect", help="run a door for the caller on this connection, on the "
                                        "first free node of a board",
                       description=__doc__, formatter_class=host.RawHelp)
    c.add_argument("board", help="the board directory (made by doorhost init)")
    c.add_argument("door", help="tallix, formix or dialdex (installed beside doorhost), or a "
                                "door program's path")
    c.add_argument("--profile", help="the caller's profile (default: BOARD/%s)" % DEFAULT_PROFILE)
    c.set_defaults(func=connect_command)


def _settings(board_dir, profile_path):
    """The profile's values over the defaults of `doorhost run`, checked."""
    values = dict(host.caller_defaults())
    values.update(io="auto", charset="cp437", dropfile="XTRN.DAT", pagelines=24,
                  voting_dir=os.path.join(board_dir, "DOORS", "VOTING"),
                  dialdex_dir=os.path.join(board_dir, "DOORS", "DIALDEX"))
    values.update(host.read_profile(profile_path))
    for key, allowed in (("io", IO_MODES), ("charset", CHARSETS), ("dropfile", DROP_FILES),
                         ("terminal", ("Yes", "Mono", "No"))):
        if values[key] not in allowed:
            raise HostError("%s: %s = %s: give one of %s"
                            % (profile_path, key, values[key], ", ".join(allowed)))
    return values


def node_numbers(board_dir):
    """The numbers of the board's node directories NODE1, NODE2, ... in order."""
    numbers = []
    for name in os.listdir(board_dir):
        # Spelled as the board's nodes are (Board.nodedir), so that the drop file is written
        # into the directory that was found.
        if name.startswith("NODE") and name[4:].isdigit() and name[4] != "0" \
                and int(name[4:]) <= 255 and os.path.isdir(os.path.join(board_dir, name)):
            numbers.append(int(name[4:]))
    return sorted(numbers)


def _door_program(door, bindir):
    if os.sep in door:
        path = os.path.abspath(door)
    elif door.lower() in DOOR_NAMES and bindir:
        path = os.path.join(bindir, door.lower())
    else:
        raise HostError("%s: give tallix, formix or dialdex, or the door's path" % door)
    if not os.access(path, os.X_OK) or os.path.isdir(path):
        raise HostError("%s: no such program" % path)
    return path


def _take_free_node(board_dir, numbers):
    """(node number, lock descriptor) of the first node no other run holds, or None."""
    for node in numbers:
        claim = host.claim_node(os.path.join(board_dir, "NODE%d" % node))
        if claim is not None:
            return node, claim
    return None


def _is_socket(fd):
    try:
        return stat.S_ISSOCK(os.fstat(fd).st_mode)
    except OSError:
        return False


def _caller_still_there():
    """Whether the connection on standard input is still open, asked without taking a byte
    of it: the messages waiting for the caller are taken only for a caller who can read them."""
    try:
        events = select.poll()
        events.register(0, select.POLLIN | select.POLLRDHUP)
        ready = events.poll(0)
    except OSError:
        return False
    if not ready:
        return True
    revents = ready[0][1]
    if revents & (select.POLLHUP | select.POLLERR | select.POLLNVAL | select.POLLRDHUP):
        return False
    if _is_socket(0):
        try:
            sock = socket.socket(fileno=os.dup(0))
        except OSError:
            return False
        with sock:
            try:
                return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) != b""
            except BlockingIOError:
                return True
            except OSError:
                return False
    return True


def _write_drop_file(board, node, settings, handle):
    """Writes the node's drop file for the profile's caller. Returns the Xtrn written (for the
    program names) or None for DOOR32.SYS. The other format's file is removed, so that the door
    cannot find a stale one first."""
    xtrn_path = os.path.join(board.nodedir(node), "XTRN.DAT")
    door32_path = os.path.join(board.nodedir(node), "DOOR32.SYS")
    if settings["dropfile"] == "DOOR32.SYS":
        if os.path.lexists(xtrn_path):
            os.unlink(xtrn_path)
        write_door32(door32_path, settings, node, handle)
        return None
    if os.path.lexists(door32_path):
        os.unlink(door32_path)
    _, xtrn = board.make_node(
        node, callername=settings["name"], callerno=settings["number"],
        seclevel=settings["level"], secsleft=settings["seconds"],
        terminal=settings["terminal"], pagelines=settings["pagelines"],
        boardname=settings["boardname"], opname=settings["sysop"],
        prognames=[p.strip() for p in settings["programs"].split(",") if p.strip()])
    return xtrn


def _door_command(door, settings, board, node):
    """(argv, current directory) of the door on this node."""
    options = ["--charset=%s" % settings["charset"]]
    if settings["io"] != "auto":
        options.append("--io=%s" % settings["io"])
    if os.path.basename(door).lower().startswith("dialdex"):
        # Dialdex reads its drop file in its current directory: the node's, where the shared
        # list and colours are links into the Dialdex directory.
        os.makedirs(settings["dialdex_dir"], exist_ok=True)
        host.link_shared_files(board.nodedir(node), settings["dialdex_dir"])
        return [door] + options, board.nodedir(node)
    cwd = settings["voting_dir"]
    if not os.path.isdir(cwd):
        raise HostError("%s: no such voting directory" % cwd)
    return [door] + options + ["--", host.node_argument(board.nodedir(node), cwd)], cwd


class _Forwarder:
    """Passes the signals that end a run (a service stopped, a terminal hung up) on to the
    door, which ends as at a hangup; this process stays to free the node once it has."""

    SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)

    def __init__(self):
        self.door = None
        self.previous = {s: signal.signal(s, self._forward) for s in self.SIGNALS}

    def _forward(self, signum, _frame):
        if self.door is not None and self.door.poll() is None:
            try:
                self.door.send_signal(signum)
            except ProcessLookupError:
                pass

    def restore(self):
        for s, handler in self.previous.items():
            signal.signal(s, handler)


def connect_command(args):
    board_dir = os.path.abspath(args.board)
    if not os.path.isfile(os.path.join(board_dir, "CTRL", "NODE.DAB")):
        raise HostError("%s: not a board (no CTRL/NODE.DAB); make one with doorhost init"
                        % args.board)
    door = _door_program(args.door, args.bindir)
    settings = _settings(board_dir, args.profile or os.path.join(board_dir, DEFAULT_PROFILE))
    numbers = node_numbers(board_dir)
    if not numbers:
        raise HostError("%s: the board has no node directory (NODE1, ...)" % args.board)

    taken = _take_free_node(board_dir, numbers)
    if taken is None:
        try:
            os.write(1, BUSY)
        except OSError:
            pass                      # the caller is gone already
        return 1
    node, claim = taken
    forwarder = _Forwarder()
    handle = None
    try:
        board = Board(board_dir, nodes=max(numbers), users=(settings["sysop"],))
        if settings["dropfile"] == "DOOR32.SYS" and _is_socket(0):
            # The connection again under a number of its own: DOOR32.SYS reads 0 as "none".
            handle = os.dup(0)
        xtrn = _write_drop_file(board, node, settings, handle)
        argv, cwd = _door_command(door, settings, board, node)
        programs = xtrn.prognames if xtrn else []
        board.door_started(node, settings["number"], host.program_number(door, programs))
        try:
            # The door holds the node's lock too, so the node stays taken while the door runs
            # even if this process is killed.
            inherited = (claim,) if handle is None else (claim, handle)
            forwarder.door = subprocess.Popen(argv, cwd=cwd, close_fds=True, pass_fds=inherited)
            if handle is not None:
                os.close(handle)
                handle = None
            code = _wait(forwarder.door)
        finally:
            board.door_ended(node)
        if _caller_still_there():
            host.show_messages(board, node, settings["number"],
                               colour=settings["terminal"] == "Yes",
                               utf8=settings["charset"] == "utf-8", telnet=_is_socket(0))
    finally:
        forwarder.restore()
        if handle is not None:
            os.close(handle)
        os.close(claim)
    return code


def _wait(door):
    code = door.wait()            # a forwarded signal interrupts the wait, which goes on
    return code if code >= 0 else 128 - code
