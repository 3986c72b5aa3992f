"""A new board for the doors in one command:

    doorhost init DIR [--nodes N] [--sysop NAME] [--boardname NAME] [--group GROUP]

makes what a board's host would have made and what the doors need beside it:

    CTRL/NODE.DAB          a record for every node, each waiting for a call
    DATA/USER/NAME.DAT     the sysop as user 1
    DATA/MSGS/             the short messages (the sysop's decisions, Ctrl-P)
    NODE1/ ... NODEn/      the node directories
    DOORS/VOTING/          TALLIX's and FORMIX's directory: CONFIG.DAT, WELCOME.TXT, FINISH.TXT
    DOORS/DIALDEX/         Dialdex's directory (it makes DIALDEX.DAT and COLORS.DAT itself)
    connect.profile        the caller of `doorhost connect` (a new user)

What is there already is kept: init on an existing board only adds what is missing, and
lengthens NODE.DAB for more nodes (it never shortens it).

Modes: in a board directory that is setgid or group-writable (a board shared by the Unix users
of one group), what init makes is group-writable, as the doors make their files; --group gives
the board directory to that group first.
"""

import os
import shutil
import stat

from . import host
from .board import NODE_RECORD_SIZE, ensure_nodes, write_names
from .errors import HostError

SAMPLES = ("CONFIG.DAT", "WELCOME.TXT", "FINISH.TXT")
PROFILE_SAMPLE = "connect.profile"


def add_command(sub):
    i = sub.add_parser("init", help="make a board for the doors: node file, user names, "
                                     "message, node and door directories, sample files",
                       description=__doc__, formatter_class=host.RawHelp)
    i.add_argument("dir", help="the board directory (made if missing)")
    i.add_argument("--nodes", type=int, default=4, help="the number of nodes (4)")
    i.add_argument("--sysop", default="Sysop", help="the sysop's name, user 1 (Sysop)")
    i.add_argument("--boardname", help="the board's name, for connect.profile")
    i.add_argument("--group", help="give the board to this Unix group and make it shared")
    i.set_defaults(func=init_command)


def samples_dir():
    """The sample files: installed beside the package (share/doors/samples), or in the
    source tree (docs/samples)."""
    package = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(package, "..", "samples"),
                      os.path.join(package, "..", "..", "docs", "samples")):
        if os.path.isfile(os.path.join(candidate, "CONFIG.DAT")):
            return os.path.normpath(candidate)
    raise HostError("the sample files are not installed (share/doors/samples)")


class _Maker:
    """Makes directories and files in the board's modes, and says what it made."""

    def __init__(self, root, shared):
        umask = os.umask(0)
        os.umask(umask)
        self.dir_mode = (0o777 & ~umask) | (0o2070 if shared else 0)
        self.file_mode = (0o666 & ~umask) | (0o060 if shared else 0)
        self.root = root
        self.made = []

    def _made(self, path):
        self.made.append(os.path.relpath(path, self.root))

    def directory(self, *parts):
        path = os.path.join(self.root, *parts)
        if os.path.lexists(path) and not os.path.isdir(path):
            raise HostError("%s: is not a directory" % path)
        if not os.path.isdir(path):
            os.mkdir(path)
            os.chmod(path, self.dir_mode)
            self._made(path)
        return path

    def file(self, path, data):
        """Creates the file with `data` unless something is at its name already."""
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        except FileExistsError:
            return
        try:
            os.write(fd, data)
            os.fsync(fd)
            os.fchmod(fd, self.file_mode)
        finally:
            os.close(fd)
        self._made(path)


def _shared(root, group):
    if group:
        try:
            shutil.chown(root, group=group)
        except LookupError:
            raise HostError("%s: no such group" % group) from None
        os.chmod(root, os.stat(root).st_mode | stat.S_ISGID | stat.S_IRWXG)
    mode = os.stat(root).st_mode
    return bool(mode & (stat.S_ISGID | stat.S_IWGRP))


def _profile_text(samples, boardname, sysop):
    with open(os.path.join(samples, PROFILE_SAMPLE), encoding="utf-8") as f:
        text = f.read()
    text += "sysop = %s\n" % sysop
    if boardname:
        text += "boardname = %s\n" % boardname
    return text.encode("utf-8")


def init_command(args):
    if not 1 <= args.nodes <= 255:
        raise HostError("--nodes %d: a board has 1 to 255 nodes" % args.nodes)
    samples = samples_dir()
    root = os.path.abspath(args.dir)
    if os.path.lexists(root) and not os.path.isdir(root):
        raise HostError("%s: is not a directory" % args.dir)
    os.makedirs(root, exist_ok=True)
    maker = _Maker(root, _shared(root, args.group))

    ctl = maker.directory("CTRL")
    nodedab = os.path.join(ctl, "NODE.DAB")
    before = os.path.getsize(nodedab) if os.path.exists(nodedab) else None
    maker.file(nodedab, b"")
    ensure_nodes(nodedab, args.nodes)
    if before is not None and before < args.nodes * NODE_RECORD_SIZE:
        maker.made.append("CTRL/NODE.DAB (lengthened)")
    maker.directory("DATA")
    users = maker.directory("DATA", "USER")
    namedat = os.path.join(users, "NAME.DAT")
    if not os.path.lexists(namedat):
        maker.file(namedat, b"")
        write_names(namedat, [args.sysop])
    maker.directory("DATA", "MSGS")
    for node in range(1, args.nodes + 1):
        maker.directory("NODE%d" % node)
    maker.directory("DOORS")
    voting = maker.directory("DOORS", "VOTING")
    for name in SAMPLES:
        with open(os.path.join(samples, name), "rb") as f:
            maker.file(os.path.join(voting, name), f.read())
    maker.directory("DOORS", "DIALDEX")
    maker.file(os.path.join(root, PROFILE_SAMPLE),
               _profile_text(samples, args.boardname, args.sysop))

    if maker.made:
        print("doorhost: made in %s: %s" % (root, ", ".join(maker.made)))
    else:
        print("doorhost: %s has everything already" % root)
    return 0
