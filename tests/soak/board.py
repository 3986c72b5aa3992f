"""The soak's board: any number of nodes (1 to 255) over one data directory, one voting directory
shared by TALLIX and FORMIX, one Dialdex directory that every node's links lead to, and what the
host does between door runs (drop file, node record, reading a node's messages).

Every caller's name is in NAME.DAT from the start, so no run rewrites it: callers in several
processes share the board with nothing but the doors' own locks and the host's record locks."""

import copy
import os

import builtprograms
from harness import Board, Xtrn
from doorhost import messages
from doorhost.board import FLAG_NODEMSG, update_node

YESNEEDED, NONEEDED, MINLEVEL = 3, 3, 10
MAXNODES = 255
APPLICANT_BASE = 1000  # an applicant at node n applies as user APPLICANT_BASE + n
SHARED_DIALDEX_FILES = ("DIALDEX.DAT", "COLORS.DAT")


def username(number):
    if number == 1:
        return "Sysop"
    if number > APPLICANT_BASE:
        return "Applicant %d" % (number - APPLICANT_BASE)
    return "User %d" % number


def write_voting_start(doordir):
    """CONFIG.DAT with no applications and the two texts FORMIX shows."""
    os.makedirs(doordir, exist_ok=True)
    with open(os.path.join(doordir, "CONFIG.DAT"), "wb") as f:
        f.write(b"0\r\n%d\r\n%d\r\n%d\r\n" % (YESNEEDED, NONEEDED, MINLEVEL))
    with open(os.path.join(doordir, "WELCOME.TXT"), "wb") as f:
        f.write(b"\x01hWelcome to the soak board.\x01n\r\n")
    with open(os.path.join(doordir, "FINISH.TXT"), "wb") as f:
        f.write(b"Your application is in.\r\n")


class SoakBoard:
    def __init__(self, root, build, nodes=8):
        if not 1 <= nodes <= MAXNODES:
            raise ValueError("a board has 1 to %d nodes, not %d" % (MAXNODES, nodes))
        self.root = root
        self.build = build
        # All three doors or no soak: a missing one fails here, before any caller starts.
        self.programs = {name: builtprograms.path(name, builtprograms.listing(build))
                         for name in ("tallix", "formix", "dialdex")}
        self.nodecount = nodes
        self.doordir = os.path.join(root, "DOOR")
        self.dialdir = os.path.join(root, "DIAL")
        users = [username(n) for n in range(1, APPLICANT_BASE + nodes + 1)]
        self.board = Board(root, nodes=nodes, users=users)
        write_voting_start(self.doordir)
        os.makedirs(self.dialdir, exist_ok=True)
        for n in range(1, nodes + 1):
            os.makedirs(self.nodedir(n), exist_ok=True)
            # Dialdex runs in the node's directory and reads and saves the shared files
            # through these links (which need not lead to a file yet). Relative, so that a
            # node that reaches the board through another mount stays on that mount.
            for name in SHARED_DIALDEX_FILES:
                os.symlink(os.path.join("..", os.path.basename(self.dialdir), name),
                           os.path.join(self.nodedir(n), name))
            self.board.set_node(n, state=3, activity=0, nodeuser=n, detail=0, rate=0)

    def seen_from(self, root):
        """The same board as another path to its directory shows it (another mount of the
        shared directory, as a node on another machine has it)."""
        view = copy.copy(self)
        view.root = os.path.abspath(root)
        view.doordir = os.path.join(view.root, "DOOR")
        view.dialdir = os.path.join(view.root, "DIAL")
        view.board = copy.copy(self.board)
        rel = os.path.relpath
        view.board.root = view.root
        view.board.ctl = os.path.join(view.root, rel(self.board.ctl, self.board.root))
        view.board.data = os.path.join(view.root, rel(self.board.data, self.board.root))
        return view

    def program(self, name):
        return self.programs[name]

    def nodedir(self, n):
        return self.board.nodedir(n)

    def drop_file(self, node, callername, callerno, seclevel, raw=None):
        """Writes the node's XTRN.DAT for one caller (NAME.DAT already holds every caller)."""
        nodedir = self.nodedir(node)
        Xtrn(callername=callername, callerno=callerno, seclevel=seclevel, nodeno=node,
             nodecount=self.nodecount, ctlpath="../CTRL/", datapath="../DATA/",
             raw=raw).write(os.path.join(nodedir, "XTRN.DAT"))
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
            record.flags &= ~FLAG_NODEMSG
        update_node(self.board.nodedab, node, clear)
        return messages.take(self.board.node_msg_path(node))
