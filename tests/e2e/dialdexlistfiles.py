"""DIALDEX.DAT for the board-list tests: building files, reading them back strictly, and a base
case that starts Dialdex in a node directory of its own."""

import os

from harness import Board, DoorTestCase

MENU = "Command\u00bb"

BUILTIN_LINES = [
    "3025550198", "Gray Harbor BBS - 2 lines - Halvermund", "14400", "v32bis", "The Lamplit",
    "T", "Gray Harbor", "130", "2",
    "Excellent multi-node Halvermund BBS...  Offers chatting with",
    "other users, many files, good online games, and active",
    "message bases.  Member of Tidenet and K.V.Net.",
    "T", "3025550198", "14400", "Zoom 14.4 - v32bis", "T", "3025550177", "2400",
    "Hayes Compatible", "F", "F",
]
BUILTIN = ("\r\n".join(BUILTIN_LINES) + "\r\n").encode("cp437")


def board(phone, name="A BBS", speed=2400, modem="v32", filedby="Someone Else", ext=None):
    """One board as a dict; ext is a dict with shortname, diskmb, nodetotal, comments, nodes."""
    return {"phone": phone, "name": name, "speed": speed, "modem": modem, "filedby": filedby,
            "ext": ext}


def ext(shortname="Short", diskmb=0, nodes=(), nodetotal=None, comments=("c1", "c2", "c3")):
    nodes = [dict(phone=p, speed=s, modem=m) for p, s, m in nodes]
    return {"shortname": shortname, "diskmb": diskmb,
            "nodetotal": len(nodes) if nodetotal is None else nodetotal,
            "comments": list(comments), "nodes": nodes}


def file_bytes(boards):
    lines = []
    for i, b in enumerate(boards):
        if i:
            lines.append("T")
        lines += [b["phone"], b["name"], str(b["speed"]), b["modem"], b["filedby"]]
        e = b["ext"]
        lines.append("T" if e else "F")
        if e:
            lines += [e["shortname"], str(e["diskmb"]), str(e["nodetotal"])] + e["comments"]
            lines.append("T" if e["nodes"] else "F")
            for j, n in enumerate(e["nodes"]):
                lines += [n["phone"], str(n["speed"]), n["modem"]]
                lines.append("T" if j + 1 < len(e["nodes"]) else "F")
    lines.append("F")
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class Damaged(ValueError):
    pass


def read_boards(data):
    """The boards of a DIALDEX.DAT as Dialdex writes it (CR LF lines, exact flags); raises
    Damaged on anything else, so a half-written file never passes."""
    text = data.decode("cp437")
    if not text.endswith("\r\n"):
        raise Damaged("no final line end")
    lines = text[:-2].split("\r\n")
    pos = 0

    def take():
        nonlocal pos
        if pos >= len(lines):
            raise Damaged("cut short at line %d" % pos)
        pos += 1
        return lines[pos - 1]

    def flag():
        v = take()
        if v not in ("T", "F"):
            raise Damaged("flag %r at line %d" % (v, pos))
        return v == "T"

    def number():
        v = take()
        if not v.isdigit():
            raise Damaged("number %r at line %d" % (v, pos))
        return int(v)

    boards = []
    while True:
        b = board(take(), take(), number(), take(), take())
        if flag():
            e = {"shortname": take(), "diskmb": number(), "nodetotal": number(),
                 "comments": [take(), take(), take()], "nodes": []}
            more = flag()
            while more:
                e["nodes"].append(dict(phone=take(), speed=number(), modem=take()))
                more = flag()
            b["ext"] = e
        boards.append(b)
        if not flag():
            break
    if pos != len(lines):
        raise Damaged("%d lines after the end" % (len(lines) - pos))
    return boards


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class DialdexListCase(DoorTestCase):
    def node(self, boards=None, data=None, root=None, number=1, **fields):
        """A node directory with XTRN.DAT and, if given, a DIALDEX.DAT (boards or raw bytes)."""
        if root is None:
            self.boards_made = getattr(self, "boards_made", 0) + 1
            root = os.path.join(self.tmp, "B%d" % self.boards_made)
            os.makedirs(root)
        nodedir, _ = Board(root).make_node(number, **fields)
        if boards is not None:
            data = file_bytes(boards)
        if data is not None:
            write(os.path.join(nodedir, "DIALDEX.DAT"), data)
        return nodedir

    def at_menu(self, nodedir, **kwargs):
        s = self.start_door("dialdex", nodedir, **kwargs)
        s.wait_for_text(MENU)
        return s

    def command(self, s, keys, until):
        """Types keys and waits for the text; returns the screen."""
        s.type(keys)
        return s.wait_for_text(until)

    def quit(self, s):
        s.type("q")
        s.wait_for_text("Are you sure you wish to exit?")
        s.type("y")
        self.assertEqual(s.wait_exit(), 0)

    def boards_in(self, nodedir):
        return read_boards(read(os.path.join(nodedir, "DIALDEX.DAT")))
