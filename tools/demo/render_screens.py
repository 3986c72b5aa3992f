#!/usr/bin/env python3
"""Renders screens of the three doors, run through the local host on the demo board, into
docs/screens/: NAME.txt as text and NAME.ans as UTF-8 with ANSI colours (`cat` it).

    python3 tools/demo/render_screens.py BUILD_DIR
"""

import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import make_sample  # noqa: E402
from harness import CTRL_U, ENTER  # noqa: E402

OUT = os.path.join(SOURCE, "docs", "screens")


class Renderer:
    def __init__(self, build):
        self.build = build
        self.tmp = tempfile.mkdtemp(prefix="scr")
        self.board = os.path.join(self.tmp, "board")
        make_sample.make(self.board)
        self.sessions = []

    def host(self, program, profile, doordir, node=1):
        argv = [sys.executable, os.path.join(SOURCE, "tools", "doorhost"), "run",
                "--board", self.board, "--node", str(node), "--pagelines", "24",
                "--profile", os.path.join(HERE, profile + ".profile"),
                "--boardname", "Gray Harbor BBS", "--sysop", make_sample.SYSOP,
                "--door-dir", os.path.join(self.board, "DOORS", doordir),
                harness.program(program)]
        s = harness.Session(argv, utf8=False, bbs=False)
        self.sessions.append(s)
        return s

    def save(self, session, name, wait_for):
        session.wait_for_text(wait_for, timeout=15)
        time.sleep(0.3)                  # let the rest of the screen arrive
        screen = session.screen()
        with open(os.path.join(OUT, name + ".txt"), "w", encoding="utf-8") as f:
            f.write(screen.text.rstrip("\n") + "\n")
        ansi = session._tmux("capture-pane", "-p", "-e", "-t", "door")
        with open(os.path.join(OUT, name + ".ans"), "w", encoding="utf-8") as f:
            f.write(ansi.rstrip("\n") + "\x1b[0m\n")
        print("  docs/screens/%s.txt" % name)

    def close(self):
        for s in self.sessions:
            s.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def formix(r):
    s = r.host("formix", "newuser", "VOTING")
    r.save(s, "formix-welcome", "[Hit a key]")
    s.type(" ")
    s.wait_for_text("Are you a Sysop?")
    s.type("Tern Cove, ME\r207\rK.V.Net\rKip Saunders\r\rNorth Light 207-555-0170\r\r"
           "K.V.Net nodelist\rMost evenings\r486DX/50\rSupra 14.4\r340 megs\r"
           "Hex Wars\r\rPacker Pro\r\r", delay=0.01)
    r.save(s, "formix-form", "Packer Pro")
    s.type("y")
    s.type("Tern Cove BBS\r207-555-0166\r14400 / 500M\rK.V.Net\rNUP: tern\r", delay=0.01)
    r.save(s, "formix-sysop-board", "NUP: tern")
    s.close()


def tallix(r):
    member = r.host("tallix", "member", "VOTING", node=1)
    r.save(member, "tallix-application", "[Hit a key]")
    member.type(" ")
    r.save(member, "tallix-ballot", "Choice")
    sysop = r.host("tallix", "sysop", "VOTING", node=2)
    sysop.wait_for_text("[Hit a key]")
    member.type(CTRL_U)
    r.save(member, "tallix-node-list", "Node  2:")
    sysop.type(" ")
    sysop.wait_for_text("Choice")
    sysop.type("s")
    r.save(sysop, "tallix-sysop-stats", "Ted Ronson")
    member.close()
    sysop.close()


def dialdex(r):
    s = r.host("dialdex", "member", "DIALDEX")
    s.wait_for_text("Command")
    s.type("l")
    r.save(s, "dialdex-list", "Salt Flats")
    s.type("v2075550170" + ENTER.decode())
    r.save(s, "dialdex-view", "Filed by")
    s.type("?")
    r.save(s, "dialdex-help", "This help")
    s.close()


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build"))
    os.environ["DOORS_BUILD"] = build
    os.makedirs(OUT, exist_ok=True)
    r = Renderer(build)
    try:
        for door in (formix, tallix, dialdex):
            try:
                harness.program(door.__name__)
            except harness.MissingProgram as e:
                print("  no screens of %s: %s" % (door.__name__, e))
                continue
            door(r)
    finally:
        r.close()


if __name__ == "__main__":
    main()
