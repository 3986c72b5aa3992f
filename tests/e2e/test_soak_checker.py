"""The soak's checker on a small board made by hand: it passes the sound board and names each
planted fault, so a soak that reports nothing has really looked."""

import json
import os
import shutil
import struct
import sys
import tempfile
import unittest

from harness import source_dir

sys.path.insert(0, os.path.join(source_dir(), "tests", "soak"))
import checker  # noqa: E402

BUILTIN = (b"3025550198\r\nGray Harbor BBS - 2 lines - Halvermund\r\n14400\r\nv32bis\r\n"
           b"The Lamplit\r\nF\r\n")
BOARD = b"5540000001\r\nSoak 4-1\r\n9600\r\nv32\r\nUser 4\r\nF\r\n"
DECISION = (b"\x01h\x01bAppl 3-1 has been voted in!\r\n"
            b"\x01h\x01b  Votes : Yes - 3, No - 0\x01n\r\n")
MESSAGE = (b"\x07\x01_\x01w\x01hNode  4: \x01gUser 4\x01n\x01g sent you a message:\r\n"
           b"\x01w\x01h\x014m4.1 from node 4\x01n\r\n")


def text(value, width):
    return value.encode("cp437").ljust(width, b"\0")


def application(handle, yesvoter=None, comment=None):
    u = bytearray(548)
    u[2:47] = text(handle, 45)
    struct.pack_into("<hh", u, 544, 1 if yesvoter else 0, 0)
    w = bytearray(1880)
    if yesvoter:
        struct.pack_into("<h", w, 0, yesvoter)
        w[40:85] = text("User %d" % yesvoter, 45)
    c = bytearray(590)
    if comment:
        struct.pack_into("<h", c, 0, 1)
        c[10:81] = text(comment, 71)
    return bytes(u), bytes(w), bytes(c)


class Checker(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="soakcheck-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        for d in ("DOOR", "DIAL", "CTRL", "DATA/MSGS"):
            os.makedirs(os.path.join(self.root, d))
        self.apps = [application("Appl 2-1", yesvoter=4, comment="c4.1")]
        self.config = b"1\r\n3\r\n3\r\n10\r\n"
        self.usermsg = DECISION
        self.nodemsg = MESSAGE
        self.boards = BUILTIN + b"T\r\n" + BOARD + b"F\r\n"
        self.flags = {1: 0x0008, 5: 0x0800}
        self.activity = {}
        self.events = [
            dict(t="app", handle="Appl 2-1", status="confirmed", typed=[""] * 21),
            dict(t="app", handle="Appl 3-1", status="confirmed"),
            dict(t="vote", handle="Appl 2-1", voter=4, side="yes", comment="c4.1",
                 status="recorded"),
            dict(t="vote", handle="Appl 3-1", voter=5, side="yes", comment=None, status="deciding"),
            dict(t="board", op="add", phone="5540000001", status="confirmed", name="Soak 4-1"),
            dict(t="msg", id="m4.1", sender=4, to=[5], status="sent"),
            dict(t="run", node=4, program="tallix", code=0, expected=[0], fault=None, cpu=0.02,
                 wall=2.0),
            dict(t="end", seconds=1.0, alive=[]),
        ]

    def check(self):
        door = os.path.join(self.root, "DOOR")
        for name, part in (("USERVOTE.DAT", 0), ("WHOVOTED.DAT", 1), ("COMMENTS.DAT", 2)):
            with open(os.path.join(door, name), "wb") as f:
                f.write(b"".join(a[part] for a in self.apps))
        files = {"DOOR/CONFIG.DAT": self.config, "DATA/MSGS/0001.MSG": self.usermsg,
                 "DATA/MSGS/N005.MSG": self.nodemsg, "DIAL/DIALDEX.DAT": self.boards}
        for path, data in files.items():
            with open(os.path.join(self.root, path), "wb") as f:
                f.write(data)
        with open(os.path.join(self.root, "CTRL", "NODE.DAB"), "wb") as f:
            for n in range(1, 9):
                f.write(struct.pack("<BBBHHHHI", 3, 0, self.activity.get(n, 0), n, 0, self.flags.get(n, 0), 0, 0))
        ledger = os.path.join(self.root, "ledger.jsonl")
        with open(ledger, "w") as f:
            f.write("".join(json.dumps(e) + "\n" for e in self.events))
        return checker.check(self.root, ledger)

    def test_the_sound_board_passes(self):
        report = self.check()
        self.assertEqual(report["problems"], [])
        self.assertEqual((report["lost"], report["decisions"], report["messages_delivered"]),
                         (0, 1, 1))

    def test_waits_and_giving_up_while_a_node_is_stopped(self):
        # A run that overlaps a node stopped while holding VOTING.LCK may wait long and give
        # up with its message and exit code; its waits for that lock are counted apart.
        self.events[6] = dict(self.events[6], at=20.0, started=10.0, code=3,
                              shown=["Another node has held these files too long"],
                              waits=[["VOTING.LCK gave up", 4000], ["NODE.DAB record 3", 2]])
        self.events.append(dict(t="run", node=5, program="tallix", code=0, expected=[0],
                                fault=None, cpu=0.01, wall=1.0, at=40.0, started=39.0,
                                waits=[["VOTING.LCK", 30], ["N003.MSG", 55]]))
        self.events.append(dict(t="stop", node=2, lock="VOTING.LCK", start=12.0, end=17.0))
        report = self.check()
        self.assertEqual(report["problems"], [])
        self.assertEqual(report["stopped_waits"],
                         {"VOTING.LCK": dict(count=1, p50=4000, p99=4000, max=4000)})
        self.assertEqual(set(report["waits"]), {"VOTING.LCK", "node record", "message file"})
        self.assertEqual(report["gave_up"], {"VOTING.LCK": 1})

    def test_a_wait_is_judged_by_its_own_time(self):
        # One run overlaps a node's stop, but only its second wait fell in the stop.
        self.events[6] = dict(self.events[6], at=20.0, started=10.0,
                              waits=[["VOTING.LCK", 40, 1000.5], ["VOTING.LCK", 3000, 1006.0]])
        self.events.append(dict(t="stop", node=2, lock="VOTING.LCK", start=12.0, end=17.0,
                                wallstart=1002.0, wallend=1007.0))
        report = self.check()
        self.assertEqual(report["problems"], [])
        self.assertEqual(report["stopped_waits"], {"VOTING.LCK": dict(count=1, p50=3000, p99=3000, max=3000)})
        self.assertEqual(report["waits"], {"VOTING.LCK": dict(count=1, p50=40, p99=40, max=40)})

    def test_decision_told_before_a_killed_run_removed_it(self):
        # The sysop hears of a decision before the application is removed: a run killed in
        # between leaves the application on file, and a later vote decides it again.
        self.apps.append(application("Appl 3-1", yesvoter=5))
        self.config = b"2\r\n3\r\n3\r\n10\r\n"
        self.events.append(dict(t="vote", handle="Appl 3-1", voter=6, side="yes", comment=None,
                                status="maybe"))
        self.assertEqual(self.check()["problems"], [])
        self.usermsg = DECISION * 2
        self.apps.pop()
        self.config = b"1\r\n3\r\n3\r\n10\r\n"
        self.assertEqual(self.check()["problems"], [])
        self.usermsg = DECISION * 3
        self.assertIn("Appl 3-1 decided 3 times", self.check()["problems"])

    def test_percentiles_by_nearest_rank(self):
        values = list(range(1, 201))
        self.assertEqual([checker.percentile(values, p) for p in (50, 99, 100)], [100, 198, 200])
        self.assertEqual(checker.percentile([7], 99), 7)

    def test_each_planted_fault_is_named(self):
        def event(index, **change):
            def plant(t):
                t.events[index] = dict(t.events[index], **change)
            return plant

        cases = [
            ("application lost", lambda t: setattr(t, "apps", []),
             "confirmed application Appl 2-1 found 0 times"),
            ("count off by one", lambda t: setattr(t, "config", b"2\r\n3\r\n3\r\n10\r\n"),
             "CONFIG.DAT counts 2"),
            ("voter missing", lambda t: setattr(t, "apps", [application("Appl 2-1", comment="c4.1")]),
             "recorded yes vote of user 4 missing"),
            ("comment missing", lambda t: setattr(t, "apps", [application("Appl 2-1", yesvoter=4)]),
             "comment 'c4.1' missing"),
            ("a field changed", event(0, typed=["Springfield"] + [""] * 20),
             "application Appl 2-1 on file differs from what was typed"),
            ("a phantom voter", lambda t: setattr(t, "apps", [application("Appl 2-1", yesvoter=7, comment="c4.1")]),
             "yes vote of user 7 (User 7) on Appl 2-1 that nobody cast"),
            ("a comment nobody wrote",
             lambda t: setattr(t, "apps", [application("Appl 2-1", yesvoter=4, comment="c9.9")]),
             "comment 'c9.9' by  on Appl 2-1 that nobody wrote"),
            ("a renamed board", lambda t: setattr(t, "boards", t.boards.replace(b"Soak 4-1", b"Soak 4-9")),
             "board 5540000001 listed as 'Soak 4-9', added as 'Soak 4-1'"),
            ("a node left running a door", lambda t: t.activity.update({3: 10}),
             "node 3 left with activity 10"),
            ("decision with one message", lambda t: setattr(t, "usermsg", DECISION[:40]),
             "stray bytes"),
            ("decision's first message alone, then the next decision",
             lambda t: setattr(t, "usermsg", DECISION.split(b"\r\n")[0] + b"\r\n" + DECISION),
             "stray bytes"),
            ("decision told twice", lambda t: setattr(t, "usermsg", DECISION * 2),
             "Appl 3-1 decided 2 times"),
            ("message delivered twice", lambda t: setattr(t, "nodemsg", MESSAGE * 2),
             "message m4.1 to node 5 delivered 2 times"),
            ("message lost", lambda t: setattr(t, "nodemsg", b""),
             "message m4.1 to node 5 delivered 0 times"),
            ("flag missing", lambda t: t.flags.pop(5), "waiting without its flag"),
            ("user flag missing", lambda t: t.flags.pop(1), "node 1 (user 1): usermsg False"),
            ("board lost", lambda t: setattr(t, "boards", BUILTIN + b"F\r\n"),
             "confirmed board 5540000001 not listed"),
            ("board list cut short", lambda t: setattr(t, "boards", t.boards[:-3]),
             "DIALDEX.DAT unreadable"),
            ("unexpected exit", event(6, code=-11), "ended with -11"),
            ("a run that spun", event(6, cpu=9.0, wall=10.0), "spun"),
            ("record error shown", event(6, shown=["Error unlocking and reading NODE.DAB"]),
             "showed 'Error unlocking and reading NODE.DAB' while every node ran"),
            ("gave up with every node running",
             event(6, code=3, shown=["Another node has held these files too long"]),
             "ended with 3"),
        ]
        for what, plant, expected in cases:
            with self.subTest(what):
                self.setUp()
                plant(self)
                problems = self.check()["problems"]
                self.assertTrue(any(expected in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
