#!/usr/bin/env python3
"""Makes the demo board: a board directory with users, pending applications for the voting
door, welcome texts for the form door and a board list for the board list door.

    python3 tools/demo/make_sample.py DIR

The layout (DIR is removed first, so every run starts from the same state):

    DIR/CTRL/NODE.DAB            4 nodes, all waiting for a call
    DIR/DATA/USER/NAME.DAT       the board's users (user 1 is the sysop)
    DIR/DATA/MSGS/               short messages
    DIR/DOORS/VOTING/            current directory of tallix and formix
    DIR/DOORS/DIALDEX/           the board list and colours of dialdex (which runs in the node
                                 directory, where links to these two files are made)
"""

import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from doorhost.board import Board  # noqa: E402
from doorhost.cp437 import to_cp437  # noqa: E402

SYSOP = "Mara Quill"
USERS = [SYSOP, "Ted Ronson", "Lena Voss", "Dex Harrow", "Ozzie Park", "Juno Blake",
         "Kip Saunders"]
A = "\x01"

YES_NEEDED, NO_NEEDED, MIN_LEVEL = 3, 3, 20


def text(value, width):
    raw = to_cp437(value)[:width - 1]
    return raw + b"\0" * (width - len(raw))


def number(value):
    return struct.pack("<h", value)


def uservote(app):
    fields = [
        number(app["usernum"]), text(app["handle"], 45), text(app["city"], 23),
        text(app["areacode"], 4), text(app["group"], 15),
        text(app["userrefs"][0], 30), text(app["userrefs"][1], 30),
        text(app["boardrefs"][0], 30), text(app["boardrefs"][1], 30),
        text(app["wherefrom"], 32), text(app["howoften"], 32),
        text(app["computer"], 15), text(app["modem"], 15), text(app["harddisk"], 15),
        text(app["games"][0], 30), text(app["games"][1], 30),
        text(app["utils"][0], 30), text(app["utils"][1], 30),
        number(1 if app.get("bbs") else 0),
    ]
    bbs = app.get("bbs") or ["None"] * 5
    fields += [text(bbs[0], 21), text(bbs[1], 21), text(bbs[2], 21), text(bbs[3], 21),
               text(bbs[4], 20)]
    fields += [number(len(app["yes"])), number(len(app["no"]))]
    record = b"".join(fields)
    assert len(record) == 548
    return record


def whovoted(app):
    def voters(users):
        nums = [USERS.index(u) + 1 for u in users] + [0] * (20 - len(users))
        names = list(users) + ["No One"] * (20 - len(users))
        return b"".join(number(n) for n in nums) + b"".join(text(n, 45) for n in names)
    record = voters(app["yes"]) + voters(app["no"])
    assert len(record) == 1880
    return record


def comments(app):
    notes = app["comments"] + [None] * (5 - len(app["comments"]))
    used = b"".join(number(1 if n else 0) for n in notes)
    texts = b"".join(text(n[1] if n else "None", 71) for n in notes)
    authors = b"".join(text(n[0] if n else "None", 45) for n in notes)
    record = used + texts + authors
    assert len(record) == 590
    return record


APPLICATIONS = [
    dict(usernum=5, handle="Ozzie Park", city="Halvermund, WA", areacode="302",
         group="Tidenet", userrefs=["Ted Ronson", "Lena Voss"],
         boardrefs=["Gray Harbor 302-555-0198", "Salt Flats 302-555-0111"],
         wherefrom="Gray Harbor's board list", howoften="Every evening",
         computer="386DX/33", modem="USR 14.4", harddisk="240 megs",
         games=["Trade Lanes", "Moon Miner"], utils=["Arcpack 2.1", "QuickView"],
         yes=["Ted Ronson"], no=[],
         comments=[("Ted Ronson", "Knows his way around a message base. Yes from me.")]),
    dict(usernum=6, handle="Juno Blake", city="Port Ellis, OR", areacode="503",
         group="None", userrefs=["Dex Harrow", ""], boardrefs=["The Anchorage 503-555-0142", ""],
         wherefrom="A friend at school", howoften="Twice a week",
         computer="Amiga 500", modem="Hayes 2400", harddisk="40 megs",
         games=["Starfall", ""], utils=["Lha", ""],
         yes=["Dex Harrow", "Lena Voss"], no=["Ted Ronson"],
         comments=[("Dex Harrow", "Good guy, uploads a lot."),
                   ("Ted Ronson", "Never heard of him, sorry.")]),
    dict(usernum=7, handle="Kip Saunders", city="Norfield, ME", areacode="207",
         group="K.V.Net", userrefs=["Mara Quill", ""],
         boardrefs=["North Light 207-555-0170", "Birch Hollow 207-555-0133"],
         wherefrom="K.V.Net nodelist", howoften="Daily", computer="486DX2/66",
         modem="Zoom 28.8", harddisk="1.2 gigs", games=["Dungeon Deep", "Hex Wars"],
         utils=["Packer Pro", "Scan 9"], yes=[], no=[], comments=[],
         bbs=["North Light", "207-555-0170", "28800 / 1200M", "K.V.Net", "NUP: lighthouse"]),
]

WELCOME = (
    A + "L" + A + "h" + A + "w  Welcome to the application desk of " + A + "y" + "Gray Harbor"
    + A + "w!" + A + "n\r\n\r\n"
    "  Fill in the form on the next screen, field by field; Enter leaves a field\r\n"
    "  empty. The members read your answers and vote on your application.\r\n\r\n"
    "  " + A + "h" + A + "cTip:" + A + "n the cursor keys move within a field, Backspace erases.\r\n\r\n"
    + A + "p")
FINISH = (
    "\r\n  " + A + "h" + A + "gThank you!" + A + "n Your application is in. The members vote on it\r\n"
    "  with TALLIX; the sysop gets word when it is decided.\r\n\r\n" + A + "p")

# The board list: the built-in board first, as a new DIALDEX.DAT has it, then a few more.
BOARDS = [
    ("3025550198", "Gray Harbor BBS - 2 lines - Halvermund", 14400, "v32bis", "The Lamplit",
     ("Gray Harbor", 130, ["Excellent multi-node Halvermund BBS...  Offers chatting with",
                           "other users, many files, good online games, and active",
                           "message bases.  Member of Tidenet and K.V.Net."],
      [("3025550198", 14400, "Zoom 14.4 - v32bis"), ("3025550177", 2400, "Hayes Compatible")])),
    ("5035550142", "The Anchorage - Amiga files, Port Ellis", 9600, "v32", "Dex Harrow",
     ("The Anchorage", 80, ["Amiga and Atari files, a busy games section and a", "friendly sysop.",
                            ""], [("5035550142", 9600, "USR Courier v32")])),
    ("2075550170", "North Light - K.V.Net hub", 28800, "v34", "Kip Saunders",
     ("North Light", 1200, ["Hub of the K.V.Net mail network for the north coast.",
                            "Three lines, QWK mail, big CD-ROM file areas.", ""],
      [("2075550170", 28800, "Zoom 28.8 v34"), ("2075550171", 14400, "Supra 14.4"),
       ("2075550172", 2400, "Hayes 2400")])),
    ("3025550111", "Salt Flats - messages only", 2400, "v22bis", "Ted Ronson", None),
]


def dialdex_dat():
    lines = []
    for i, (phone, name, speed, modem, filedby, ext) in enumerate(BOARDS):
        if i:
            lines.append("T")
        lines += [phone, name, str(speed), modem, filedby, "T" if ext else "F"]
        if ext:
            short, disk, comment_lines, nodes = ext
            lines += [short, str(disk), str(len(nodes))] + comment_lines
            lines.append("T" if nodes else "F")
            for j, (nphone, nspeed, nmodem) in enumerate(nodes):
                lines += [nphone, str(nspeed), nmodem, "T" if j + 1 < len(nodes) else "F"]
    lines.append("F")
    return b"".join(to_cp437(line) + b"\r\n" for line in lines)


COLORS = [(9, 0), (1, 0), (13, 0), (5, 0), (5, 0), (0, 7), (8, 7), (10, 0), (2, 0), (140, 0),
          (15, 1), (7, 0)]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make(root):
    if os.path.exists(root):
        shutil.rmtree(root)
    Board(root, nodes=4, users=USERS)
    voting = os.path.join(root, "DOORS", "VOTING")
    dialdex = os.path.join(root, "DOORS", "DIALDEX")
    os.makedirs(voting)
    os.makedirs(dialdex)
    write(os.path.join(voting, "CONFIG.DAT"),
          ("%d\r\n%d\r\n%d\r\n%d\r\n" % (len(APPLICATIONS), YES_NEEDED, NO_NEEDED,
                                         MIN_LEVEL)).encode())
    write(os.path.join(voting, "USERVOTE.DAT"), b"".join(uservote(a) for a in APPLICATIONS))
    write(os.path.join(voting, "WHOVOTED.DAT"), b"".join(whovoted(a) for a in APPLICATIONS))
    write(os.path.join(voting, "COMMENTS.DAT"), b"".join(comments(a) for a in APPLICATIONS))
    write(os.path.join(voting, "WELCOME.TXT"), to_cp437(WELCOME))
    write(os.path.join(voting, "FINISH.TXT"), to_cp437(FINISH))
    write(os.path.join(dialdex, "DIALDEX.DAT"), dialdex_dat())
    write(os.path.join(dialdex, "COLORS.DAT"),
          b"".join(b"%3d%3d\r\n" % c for c in COLORS))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_sample.py DIR")
    make(sys.argv[1])
