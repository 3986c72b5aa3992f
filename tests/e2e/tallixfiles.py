"""The voting files of TALLIX and FORMIX as the tests build and read them."""

import os
import struct

USERVOTE = struct.Struct("<h45s23s4s15s30s30s30s30s32s32s15s15s15s30s30s30s30sh21s21s21s21s20shh")
USER_FIELDS = ("usernum handle city areacode group userref1 userref2 boardref1 boardref2 wherefrom "
               "howoften computer modem harddisk games1 games2 utils1 utils2 issysop bbsname bbsphone "
               "bbsspeed bbsgroup bbsinfo yesvotes novotes").split()
USERVOTE_SIZE, WHOVOTED_SIZE, COMMENTS_SIZE = 548, 1880, 590
assert USERVOTE.size == USERVOTE_SIZE


def _text(value, width):
    data = value.encode("cp437") if isinstance(value, str) else value
    return data[:width - 1].ljust(width, b"\0")


def _untext(data):
    return data.split(b"\0", 1)[0].decode("cp437")


class App:
    """One application: the three records of a slot."""

    def __init__(self, handle, yes=0, no=0, issysop=0, yesvoters=(), novoters=(), comments=(),
                 **fields):
        self.user = {f: "" for f in USER_FIELDS}
        self.user.update(usernum=0, issysop=issysop, yesvotes=yes, novotes=no, handle=handle)
        if not issysop:
            for f in ("bbsname", "bbsphone", "bbsspeed", "bbsgroup", "bbsinfo"):
                self.user[f] = "None"
        self.user.update(fields)
        self.yes = list(yesvoters)        # [(number, name)]
        self.no = list(novoters)
        self.comments = list(comments)    # [(text, author)], oldest first, at most 5

    def uservote(self):
        values = []
        for f, fmt in zip(USER_FIELDS, USERVOTE.format[1:].replace("s", "s ").replace("h", "h ").split()):
            v = self.user[f]
            values.append(_text(v, int(fmt[:-1])) if fmt.endswith("s") else int(v))
        return USERVOTE.pack(*values)

    def whovoted(self):
        out = b""
        for voters in (self.yes, self.no):
            slots = voters + [(0, "No One")] * (20 - len(voters))
            out += struct.pack("<20h", *[n for n, _ in slots])
            out += b"".join(_text(name, 45) for _, name in slots)
        return out

    def commentsrec(self):
        slots = self.comments + [None] * (5 - len(self.comments))
        used = [0 if c is None else 1 for c in slots]
        texts = b"".join(_text("None" if c is None else c[0], 71) for c in slots)
        authors = b"".join(_text("None" if c is None else c[1], 45) for c in slots)
        return struct.pack("<5h", *used) + texts + authors


def read_apps(doordir):
    """The applications on file: dicts with the uservote fields, yes/no voter lists and comments."""
    with open(os.path.join(doordir, "USERVOTE.DAT"), "rb") as f:
        users = f.read()
    with open(os.path.join(doordir, "WHOVOTED.DAT"), "rb") as f:
        whos = f.read()
    with open(os.path.join(doordir, "COMMENTS.DAT"), "rb") as f:
        notes = f.read()
    apps = []
    for i in range(len(users) // USERVOTE_SIZE):
        values = USERVOTE.unpack_from(users, i * USERVOTE_SIZE)
        app = {f: (_untext(v) if isinstance(v, bytes) else v) for f, v in zip(USER_FIELDS, values)}
        who = whos[i * WHOVOTED_SIZE:(i + 1) * WHOVOTED_SIZE]
        for side, base in (("yes", 0), ("no", 940)):
            nums = struct.unpack_from("<20h", who, base)
            names = [_untext(who[base + 40 + k * 45:base + 40 + (k + 1) * 45]) for k in range(20)]
            app[side] = [(n, names[k]) for k, n in enumerate(nums) if n != 0]
        c = notes[i * COMMENTS_SIZE:(i + 1) * COMMENTS_SIZE]
        used = struct.unpack_from("<5h", c, 0)
        app["comments"] = [(_untext(c[10 + k * 71:10 + (k + 1) * 71]),
                            _untext(c[365 + k * 45:365 + (k + 1) * 45])) for k in range(5) if used[k]]
        apps.append(app)
    return apps


def write_config(doordir, pending, yesneeded=3, noneeded=3, minlevel=10):
    with open(os.path.join(doordir, "CONFIG.DAT"), "wb") as f:
        f.write(b"%d\r\n%d\r\n%d\r\n%d\r\n" % (pending, yesneeded, noneeded, minlevel))


def read_config(doordir):
    with open(os.path.join(doordir, "CONFIG.DAT"), "rb") as f:
        return [int(x) for x in f.read().split()]


def write_apps(doordir, apps, pending=None, **thresholds):
    for name, part in (("USERVOTE.DAT", App.uservote), ("WHOVOTED.DAT", App.whovoted),
                       ("COMMENTS.DAT", App.commentsrec)):
        with open(os.path.join(doordir, name), "wb") as f:
            f.write(b"".join(part(a) for a in apps))
    write_config(doordir, len(apps) if pending is None else pending, **thresholds)


def file_sizes(doordir):
    return [os.path.getsize(os.path.join(doordir, n))
            for n in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT")]


def snapshot(doordir):
    """Bytes of every file in the directory, to show that a run changed nothing. The empty lock
    file that the first run creates is no change."""
    out = {}
    for n in sorted(os.listdir(doordir)):
        if n == "VOTING.LCK":
            continue
        with open(os.path.join(doordir, n), "rb") as f:
            out[n] = f.read()
    return out
