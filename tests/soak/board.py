"""The soak's board: eight nodes over one data directory, one voting directory shared by TALLIX
and FORMIX, one Dialdex directory, and what the host does between door runs (drop file, node
record, reading a node's messages)."""

import os
import threading

import builtprograms
from harness import Board
from doorhost.board import RegionLock, update_node

NODEMSG, USERMSG = 0x0800, 0x0008
NODES = 8
YESNEEDED, NONEEDED, MINLEVEL = 3, 3, 10


class SharedHold:
    """Runs of a program take the hold shared; the sysop's damage drill takes it alone, so a
    damaged file is seen only by the run that is meant to report it."""

    def __init__(self):
        self._cond = threading.Condition()
        self._shared = 0
        self._alone = False

    def shared(self):
        return _Held(self, False)

    def alone(self):
        return _Held(self, True)

    def _take(self, alone):
        with self._cond:
            if alone:
                while self._alone:
                    self._cond.wait()
                self._alone = True
                while self._shared:
                    self._cond.wait()
            else:
                while self._alone:
                    self._cond.wait()
                self._shared += 1

    def _give(self, alone):
        with self._cond:
            if alone:
                self._alone = False
            else:
                self._shared -= 1
            self._cond.notify_all()


class _Held:
    def __init__(self, hold, alone):
        self.hold, self.alone = hold, alone

    def __enter__(self):
        self.hold._take(self.alone)

    def __exit__(self, *exc):
        self.hold._give(self.alone)


class SoakBoard:
    def __init__(self, root, build):
        self.root = root
        self.build = build
        # All three doors or no soak: a missing one fails here, before any caller starts.
        self.programs = {name: builtprograms.path(name, builtprograms.listing(build))
                         for name in ("tallix", "formix", "dialdex")}
        self.board = Board(root, nodes=NODES, users=["Sysop"] + ["User %d" % n for n in range(2, 9)])
        self.doordir = os.path.join(root, "DOOR")
        self.dialdir = os.path.join(root, "DIAL")
        os.makedirs(self.doordir, exist_ok=True)
        os.makedirs(self.dialdir, exist_ok=True)
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
            f.write(b"0\r\n%d\r\n%d\r\n%d\r\n" % (YESNEEDED, NONEEDED, MINLEVEL))
        with open(os.path.join(self.doordir, "WELCOME.TXT"), "wb") as f:
            f.write(b"\x01hWelcome to the soak board.\x01n\r\n")
        with open(os.path.join(self.doordir, "FINISH.TXT"), "wb") as f:
            f.write(b"Your application is in.\r\n")
        self.names = threading.Lock()      # NAME.DAT is rewritten whole by make_node
        self.dialstart = threading.Lock()  # Dialdex reads XTRN.DAT from its shared directory
        self.voting = SharedHold()
        self.dial = SharedHold()
        for n in range(1, NODES + 1):
            self.board.set_node(n, state=3, activity=0, nodeuser=n, detail=0, rate=0)

    def program(self, name):
        return self.programs[name]

    def nodedir(self, n):
        return self.board.nodedir(n)

    def drop_file(self, node, callername, callerno, seclevel, raw=None):
        """Writes the node's XTRN.DAT for one caller and puts the name into NAME.DAT."""
        with self.names:
            nodedir, _ = self.board.make_node(node, callername=callername, callerno=callerno,
                                              seclevel=seclevel, nodecount=NODES, raw=raw)
        return nodedir

    def door_started(self, node, callerno, program):
        self.board.door_started(node, callerno, program=program)

    def door_ended(self, node, callerno):
        """Back at the board's menu: the node stays in use by the same caller."""
        self.board.set_node(node, state=3, activity=0, nodeuser=callerno, detail=0)

    def collect_node_messages(self, node):
        """What the host does for a node between doors: lower the flag, then read and empty the
        node's message file under the same whole-file lock the doors' opens take."""
        def clear(record):
            record.flags &= ~NODEMSG
        update_node(self.board.nodedab, node, clear)
        path = self.board.node_msg_path(node)
        try:
            fd = os.open(path, os.O_RDWR)
        except FileNotFoundError:
            return b""
        try:
            with RegionLock(fd, 0, 0):
                data = b""
                while True:
                    chunk = os.read(fd, 65536)
                    if not chunk:
                        break
                    data += chunk
                os.ftruncate(fd, 0)
        finally:
            os.close(fd)
        return data
