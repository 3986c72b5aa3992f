"""A board's files as a door sees them: XTRN.DAT, NODE.DAB and USER/NAME.DAT.

Layout of a board directory (every name may be changed by the caller of `Board`):

    CTRL/NODE.DAB          one 15-byte record per node
    DATA/USER/NAME.DAT     user names, 25 characters and CR LF per user
    DATA/MSGS/             short messages for users (0007.MSG) and nodes (N002.MSG)
    NODE1/ NODE2/ ...      node directories, each with its XTRN.DAT

The drop file's directory lines are written relative to the node directory ("../CTRL/"),
which keeps them short whatever the board's own path is: the doors take at most 40
characters of an absolute directory line.
"""

import dataclasses
import fcntl
import os
import stat
import struct
import tempfile

from .cp437 import to_cp437

NODE_RECORD_SIZE = 15
ETX = 0x03

# Node states and the activity the host shows while a door runs.
STATE_WAITING = 0
STATE_INUSE = 3
STATE_HIDDEN = 4
ACTIVITY_EXTERNAL = 8

# Flag bits of a node record: a short message waits for the node's user, or for the node.
FLAG_USERMSG = 0x0008
FLAG_NODEMSG = 0x0800


def _flock(kind, start, length):
    # struct flock as Linux lays it out (l_type, l_whence, l_start, l_len, l_pid): Python has the
    # open-file-description lock commands, but no call that builds their argument.
    return struct.pack("hh4xqqi4x", kind, os.SEEK_SET, start, length, 0)


class RegionLock:
    """An open-file-description write lock (the kind the doors take) on a byte range of an open
    file, held for a `with` block; length 0 is to the end of the file."""

    def __init__(self, fd, start, length):
        self.fd, self.start, self.length = fd, start, length

    def __enter__(self):
        fcntl.fcntl(self.fd, fcntl.F_OFD_SETLKW, _flock(fcntl.F_WRLCK, self.start, self.length))
        return self

    def __exit__(self, *exc):
        fcntl.fcntl(self.fd, fcntl.F_OFD_SETLK, _flock(fcntl.F_UNLCK, self.start, self.length))


def write_atomically(path, data: bytes):
    """Replaces a file by a complete, flushed temporary file in the same directory; the new
    file keeps the old one's permission bits (0644 for a new one)."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        mode = stat.S_IMODE(os.stat(path).st_mode)
    except FileNotFoundError:
        mode = 0o644
    fd, temp = tempfile.mkstemp(dir=directory, prefix=".new-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, mode)
        os.replace(temp, path)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


# ---------------------------------------------------------------------------------------------
# XTRN.DAT


@dataclasses.dataclass
class Xtrn:
    """The drop file of one door run. Every line can be set: by field, or by line number in
    `lines_override` (1-based, text without line end), and `extra_lines` follow the last.
    `raw` replaces the whole file's bytes when set (for damaged files)."""

    callername: str = "Test Caller"
    boardname: str = "Harness BBS"
    opname: str = "The Sysop"
    chatname: str = "The Guru"
    ctlpath: str = "../CTRL/"
    datapath: str = "../DATA/"
    nodecount: int = 1
    nodeno: int = 1
    secsleft: int = 3600
    terminal: str = "Yes"          # Yes: ANSI colour; Mono: ANSI monochrome; No: no ANSI
    pagelines: int = 24
    line12: str = "38400"
    seclevel: int = 50
    line14: str = "0"
    line15: str = "COM1"
    line16: str = "N"
    callerno: int = 2
    line18: str = "01/01/80"
    statuswatch: int = 0
    line20: str = "0"
    line21: str = "0"
    line22: str = "0"
    line23: str = "N"
    line24: str = "N"
    infotext: list = dataclasses.field(default_factory=lambda: [""] * 6)
    statusaddr: int = 0
    prognames: list = dataclasses.field(default_factory=lambda: ["TALLIX", "FORMIX", "DIALDEX"])
    tailtext: list = dataclasses.field(default_factory=lambda: [""] * 4)
    tailhex: str = "0"
    tailtext2: list = dataclasses.field(default_factory=lambda: [""] * 5)
    lines_override: dict = dataclasses.field(default_factory=dict)
    extra_lines: list = dataclasses.field(default_factory=list)
    raw: bytes = None

    def lines(self):
        """The file's lines in order, as text."""
        info = (list(self.infotext) + [""] * 6)[:6]
        tail = (list(self.tailtext) + [""] * 4)[:4]
        tail2 = (list(self.tailtext2) + [""] * 5)[:5]
        lines = [
            self.callername, self.boardname, self.opname, self.chatname,
            self.ctlpath, self.datapath, str(self.nodecount), str(self.nodeno),
            str(self.secsleft), self.terminal, str(self.pagelines), self.line12,
            str(self.seclevel), self.line14, self.line15, self.line16,
            str(self.callerno), self.line18, str(self.statuswatch), self.line20,
            self.line21, self.line22, self.line23, self.line24,
            *info, str(self.statusaddr), str(len(self.prognames)), *self.prognames,
            *tail, self.tailhex, *tail2,
        ]
        for number, text in self.lines_override.items():
            while len(lines) < number:
                lines.append("")
            lines[number - 1] = text
        return lines + list(self.extra_lines)

    def to_bytes(self) -> bytes:
        if self.raw is not None:
            return self.raw
        return b"".join(to_cp437(line) + b"\r\n" for line in self.lines())

    def write(self, path):
        write_atomically(path, self.to_bytes())


# ---------------------------------------------------------------------------------------------
# NODE.DAB


@dataclasses.dataclass
class NodeRecord:
    state: int = STATE_WAITING
    errcount: int = 0
    activity: int = 0
    nodeuser: int = 0
    rate: int = 0
    flags: int = 0
    detail: int = 0
    detail2: int = 0

    _FORMAT = "<BBBHHHHI"

    def to_bytes(self) -> bytes:
        return struct.pack(self._FORMAT, self.state, self.errcount, self.activity, self.nodeuser,
                           self.rate, self.flags, self.detail, self.detail2)

    @classmethod
    def from_bytes(cls, data: bytes):
        return cls(*struct.unpack(cls._FORMAT, data))


def read_nodes(path):
    """All records of a NODE.DAB (a short last record is dropped)."""
    with open(path, "rb") as f:
        data = f.read()
    return [NodeRecord.from_bytes(data[i:i + NODE_RECORD_SIZE])
            for i in range(0, len(data) - NODE_RECORD_SIZE + 1, NODE_RECORD_SIZE)]


def ensure_nodes(path, count):
    """Creates NODE.DAB, or lengthens it, so that it holds at least `count` records."""
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        size = os.fstat(fd).st_size
        want = count * NODE_RECORD_SIZE
        if size < want:
            with RegionLock(fd, size, want - size):
                os.pwrite(fd, NodeRecord().to_bytes() * ((want - size) // NODE_RECORD_SIZE), size)
    finally:
        os.close(fd)


def update_node(path, node, change):
    """Read-modify-write of one node's record under its region lock, as the doors do it.
    `change` gets the NodeRecord and changes it in place. Returns the new record."""
    fd = os.open(path, os.O_RDWR)
    try:
        offset = (node - 1) * NODE_RECORD_SIZE
        with RegionLock(fd, offset, NODE_RECORD_SIZE):
            data = os.pread(fd, NODE_RECORD_SIZE, offset)
            record = NodeRecord.from_bytes(data.ljust(NODE_RECORD_SIZE, b"\0"))
            change(record)
            os.pwrite(fd, record.to_bytes(), offset)
        return record
    finally:
        os.close(fd)


def write_nodes(path, records):
    """Writes a whole NODE.DAB from a list of NodeRecord (for test fixtures)."""
    with open(path, "wb") as f:
        f.write(b"".join(r.to_bytes() for r in records))


# ---------------------------------------------------------------------------------------------
# USER/NAME.DAT


def name_record(name: str, width: int = 25) -> bytes:
    """One user's record: the name, padded with ETX to the width, then CR LF."""
    raw = to_cp437(name)[:width]
    return raw + bytes([ETX]) * (width - len(raw)) + b"\r\n"


def write_names(path, names, width: int = 25):
    """Writes a NAME.DAT; names[0] is user 1. An empty name is a deleted user."""
    write_atomically(path, b"".join(name_record(n, width) for n in names))


def read_names(path, width: int = 25):
    with open(path, "rb") as f:
        data = f.read()
    size = width + 2
    return [data[i:i + width].split(bytes([ETX]))[0].decode("cp437")
            for i in range(0, len(data) - width + 1, size)]


def set_name(path, number, name, width: int = 25):
    """Puts a user's name at its record, lengthening the file with deleted users as needed."""
    names = read_names(path, width) if os.path.exists(path) else []
    while len(names) < number:
        names.append("")
    if names[number - 1] != name:
        names[number - 1] = name
        write_names(path, names, width)


# ---------------------------------------------------------------------------------------------
# The board


class Board:
    """A board directory with its control and data directories and node directories."""

    def __init__(self, root, nodes=1, ctl="CTRL", data="DATA", users=("Sysop",)):
        self.root = os.path.abspath(root)
        self.ctl = os.path.join(self.root, ctl)
        self.data = os.path.join(self.root, data)
        self.nodecount = nodes
        for d in (self.ctl, self.data, os.path.join(self.data, "USER"),
                  os.path.join(self.data, "MSGS")):
            os.makedirs(d, exist_ok=True)
        ensure_nodes(self.nodedab, nodes)
        if not os.path.exists(self.namedat):
            write_names(self.namedat, list(users))

    @property
    def nodedab(self):
        return os.path.join(self.ctl, "NODE.DAB")

    @property
    def namedat(self):
        return os.path.join(self.data, "USER", "NAME.DAT")

    def nodedir(self, node):
        return os.path.join(self.root, "NODE%d" % node)

    def user_msg_path(self, user):
        return os.path.join(self.data, "MSGS", "%04u.MSG" % user)

    def node_msg_path(self, node):
        return os.path.join(self.data, "MSGS", "N%03u.MSG" % node)

    def make_node(self, node=1, **fields):
        """Makes node directory `node` with an XTRN.DAT pointing at this board's directories;
        `fields` set Xtrn fields. Returns (node directory, Xtrn)."""
        nodedir = self.nodedir(node)
        os.makedirs(nodedir, exist_ok=True)
        fields.setdefault("nodeno", node)
        fields.setdefault("nodecount", self.nodecount)
        fields.setdefault("ctlpath", _dirline(nodedir, self.ctl))
        fields.setdefault("datapath", _dirline(nodedir, self.data))
        xtrn = Xtrn(**fields)
        xtrn.write(os.path.join(nodedir, "XTRN.DAT"))
        if xtrn.raw is None and 1 <= xtrn.callerno <= 0xFFFF:
            set_name(self.namedat, xtrn.callerno, xtrn.callername)
        return nodedir, xtrn

    def nodes(self):
        return read_nodes(self.nodedab)

    def set_node(self, node, **fields):
        def change(record):
            for key, value in fields.items():
                setattr(record, key, value)
        return update_node(self.nodedab, node, change)

    def door_started(self, node, callerno, program=0):
        """This node in use by the caller, running external program number `program`."""
        return self.set_node(node, state=STATE_INUSE, activity=ACTIVITY_EXTERNAL,
                             nodeuser=callerno, detail=program, rate=0)

    def door_ended(self, node):
        """The node waits for a call again; message flags and the rest are kept."""
        return self.set_node(node, state=STATE_WAITING, activity=0, nodeuser=0, detail=0)


def _dirline(nodedir, target):
    """A drop-file directory line for `target`: relative to the node directory, ending in /."""
    rel = os.path.relpath(target, nodedir)
    if not rel.startswith("."):
        rel = "./" + rel
    return rel.rstrip("/") + "/"
