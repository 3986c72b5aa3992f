#!/usr/bin/env python3
"""Peak resident memory (max RSS, from wait4) of each program on a large board, against `cat`
reading the same data:

  dialdex  100 000 boards: load, sort by name, save at exit; also against DIALDEX.DAT's size
  tallix   10 000 applications: a member's deciding vote, with the pack after it
  formix   one application appended to 10 000

    python3 tests/bench/memory.py BUILD_DIR [--json]
"""

import json
import os
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "soak"))
sys.path.insert(0, os.path.dirname(HERE))
from harness import Board  # noqa: E402  (puts tools/ on the path)
import builtprograms  # noqa: E402
from ptyrun import DoorRun  # noqa: E402

UV, WV, CV = 548, 1880, 590
BOARDS, APPLICATIONS = 100000, 10000


def boardfile(count):
    lines = []
    for i in range(count):
        if i:
            lines.append("T")
        lines += ["%010d" % (2000000000 + i), "Board %06d - a fine multi-line board" % (count - i),
                  str((300, 2400, 9600, 14400)[i % 4]), "v32bis", "Caller %d" % (i % 97)]
        if i % 4 == 0:
            lines += ["T", "Short %d" % i, str(i % 500), "2", "first comment line",
                      "second comment line", "third comment line", "T",
                      "%010d" % (2000000000 + i), "14400", "Modem one", "T",
                      "%010d" % (3000000000 + i), "2400", "Modem two", "F"]
        else:
            lines.append("F")
    lines.append("F")
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def text(value, width):
    return value.encode("cp437")[:width - 1].ljust(width, b"\0")


def application(handle, yes=0, yesvoters=()):
    u = bytearray(UV)
    struct.pack_into("<h", u, 0, 500)
    u[2:47] = text(handle, 45)
    for off in (440, 461, 482, 503):
        u[off:off + 21] = text("None", 21)
    u[524:544] = text("None", 20)
    struct.pack_into("<hh", u, 544, yes, 0)
    w = bytearray(WV)
    for side in (0, 940):
        for k in range(20):
            w[side + 40 + 45 * k:side + 85 + 45 * k] = text("No One", 45)
    for k, (number, name) in enumerate(yesvoters):
        struct.pack_into("<h", w, 2 * k, number)
        w[40 + 45 * k:85 + 45 * k] = text(name, 45)
    c = bytearray(CV)
    for k in range(5):
        c[10 + 71 * k:81 + 71 * k] = text("None", 71)
        c[365 + 45 * k:410 + 45 * k] = text("None", 45)
    return bytes(u), bytes(w), bytes(c)


def voting_files(doordir, count, member):
    """`count` applications, all but the first already voted on by `member`, the first one
    vote short of its decision."""
    parts = ([], [], [])
    for i in range(count):
        if i == 0:
            records = application("Deciding One", yes=2)
        else:
            records = application("Applicant %d" % i, yes=1, yesvoters=[(member, "Member")])
        for p, r in zip(parts, records):
            p.append(r)
    for name, p in zip(("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"), parts):
        with open(os.path.join(doordir, name), "wb") as f:
            f.write(b"".join(p))
    with open(os.path.join(doordir, "CONFIG.DAT"), "wb") as f:
        f.write(b"%d\r\n3\r\n3\r\n10\r\n" % count)


class Measured:
    """A program on a pseudo-terminal under /usr/bin/time, whose peak memory is its own: a
    child of this script would also count the script's pages it was forked with."""

    def __init__(self, argv, cwd):
        fd, self.note = tempfile.mkstemp(prefix="maxrss-")
        os.close(fd)
        self.run = DoorRun(["/usr/bin/time", "-f", "%M", "-o", self.note] + list(argv), cwd=cwd)

    def kb(self):
        with open(self.note) as f:
            value = int(f.read().split()[-1])
        os.unlink(self.note)
        return value


def cat_rss(path):
    m = Measured(["cat", path], "/")
    m.run.wait(timeout=60)
    return m.kb()


def program(build, name):
    return builtprograms.path(name, builtprograms.listing(build))


def measure(build):
    out = {}
    root = tempfile.mkdtemp(prefix="bench-memory-")
    try:
        board = Board(root, nodes=1, users=("Sysop",))
        nodedir, _ = board.make_node(1, callername="Member", callerno=2, seclevel=50)
        board.door_started(1, 2, program=1)

        # Dialdex on 100 000 boards.
        dial = os.path.join(root, "DIAL")
        os.makedirs(dial)
        shutil.copy(os.path.join(nodedir, "XTRN.DAT"), dial)
        data = boardfile(BOARDS)
        with open(os.path.join(dial, "DIALDEX.DAT"), "wb") as f:
            f.write(data)
        m = Measured([program(build, "dialdex")], dial)
        r = m.run
        r.expect("Command»", timeout=120)
        r.write("s")
        r.expect("Choice»")
        r.write("f")
        r.expect("Choice»")
        r.write("b")
        r.expect("Done!", timeout=120)
        r.expect("Command»")
        r.write("q")
        r.expect("[y/N]")
        r.write("y")
        code = r.wait(timeout=120)
        cat = cat_rss(os.path.join(dial, "DIALDEX.DAT"))
        out["dialdex"] = dict(code=code, kb=m.kb(), cat_kb=cat, file_kb=len(data) / 1024)

        # TALLIX and FORMIX on 10 000 applications.
        doordir = os.path.join(root, "DOOR")
        os.makedirs(doordir)
        voting_files(doordir, APPLICATIONS, 2)
        size = sum(os.path.getsize(os.path.join(doordir, n))
                   for n in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"))
        cat = cat_rss(os.path.join(doordir, "WHOVOTED.DAT"))
        m = Measured([program(build, "tallix"), "../NODE1/"], doordir)
        r = m.run
        r.expect("[Hit a key]", timeout=60)
        r.write(" ")
        r.expect("Choice :")
        r.write("y")
        code = r.wait(timeout=120)
        decided = os.path.getsize(os.path.join(doordir, "USERVOTE.DAT")) == (APPLICATIONS - 1) * UV
        out["tallix"] = dict(code=code, kb=m.kb(), cat_kb=cat, files_kb=size / 1024,
                             decided=decided)

        board.make_node(1, callername="New Applicant", callerno=3, seclevel=10)
        m = Measured([program(build, "formix"), "../NODE1/"], doordir)
        r = m.run
        r.expect("Are you a Sysop?", timeout=60)
        for i in range(16):
            answer = "a%d" % i
            r.write(answer + "\r")
            r.expect(answer)
        r.write("n")
        r.expect("[Hit a key]")
        r.write(" ")
        code = r.wait(timeout=60)
        out["formix"] = dict(code=code, kb=m.kb(), cat_kb=cat)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return out


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    out = measure(build)
    if "--json" in sys.argv:
        print(json.dumps(out))
        return
    d = out["dialdex"]
    print("dialdex: %d kB peak on %d boards (DIALDEX.DAT %.0f kB): %.2f x the file, %.1f x cat's %d kB"
          % (d["kb"], BOARDS, d["file_kb"], d["kb"] / d["file_kb"], d["kb"] / d["cat_kb"], d["cat_kb"]))
    t = out["tallix"]
    print("tallix: %d kB peak deciding among %d applications (files %.0f kB): %.1f x cat's %d kB"
          % (t["kb"], APPLICATIONS, t["files_kb"], t["kb"] / t["cat_kb"], t["cat_kb"]))
    f = out["formix"]
    print("formix: %d kB peak appending to %d: %.1f x cat's %d kB"
          % (f["kb"], APPLICATIONS, f["kb"] / f["cat_kb"], f["cat_kb"]))


if __name__ == "__main__":
    main()
