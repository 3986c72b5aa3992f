"""The doors under hosts that write DOOR32.SYS, DOOR.SYS or DORINFOn.DEF and keep no NODE.DAB,
USER/NAME.DAT or MSGS/: each door's whole job with each drop file, the drop file found or named
with --dropfile, a DOOR32.SYS that hands the door its socket, damaged drop files, the node list
and paging without a node file, and the sysop's mailbox."""

import os
import socket
import subprocess
import threading
import unittest

import test_formix as formix
import test_tallix as tallix
from dialdexlistfiles import MENU, DialdexListCase
from harness import DoorTestCase
from otherdrops import door32_sys, door_sys, dorinfo_def
from test_dialdex_edit import add_keys
from test_telnet import SocketDoor, telnet_client

ENTER = "\r"

# Each host's drop file for one caller, "Ann Caller", user 7, and where the door finds it.
HOSTS = {
    "DOOR32.SYS": door32_sys(),
    "DOOR.SYS": door_sys(),
    "DORINFO1.DEF": dorinfo_def(first="Ann", last="Caller"),
}


class OtherHostCase(DoorTestCase):
    """A board with a node directory and the voting directory, and nothing of the host's."""

    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.nodedir = os.path.join(self.tmp, "NODE1")
        os.makedirs(self.nodedir)

    def drop(self, name, data):
        path = os.path.join(self.nodedir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def voting_files(self, apps=(), yesneeded=3, noneeded=3):
        if apps:
            tallix.write_apps(self.doordir, list(apps), yesneeded=yesneeded, noneeded=noneeded)
        else:
            formix.write_config(self.doordir, 0, yesneeded=yesneeded, noneeded=noneeded)


class WholeJob(OtherHostCase):
    def test_formix_stores_an_application(self):
        for name, data in HOSTS.items():
            with self.subTest(host=name):
                self.setUp()
                self.drop(name, data)
                self.voting_files()
                s = self.start_door("formix", self.nodedir)
                formix.settled(s, (12, 3), "the city field")
                screen = formix.FormixCase.fill(self, s)
                self.assertEqual(screen.find("Ann Caller"), (2, 12))
                s.type("n")
                s.wait_for_text(formix.HIT)
                s.type(" ")
                self.assertEqual(s.wait_exit(), 0)
                new, = formix.read_apps(self.doordir)
                want = 0 if name.startswith("DORINFO") else 7
                self.assertEqual((new["usernum"], new["handle"]), (want, "Ann Caller"))
                self.assertEqual(new["city"], "Springfield, IL")
                self.assertEqual(formix.read_config(self.doordir)[0], 1)

    def test_tallix_takes_a_vote_with_a_comment(self):
        for name in ("DOOR32.SYS", "DOOR.SYS"):
            with self.subTest(host=name):
                self.setUp()
                self.drop(name, HOSTS[name])
                self.voting_files([tallix.App("Yan", yes=1)])
                s = self.start_door("tallix", self.nodedir)
                tallix.TallixCase.through_form(self, s, "Yan")
                s.type("y")
                s.wait_for_text("Do you wish to leave a comment (Y/n)?")
                s.type(ENTER)
                s.wait_for_text("Comment:")
                s.type("seems fine" + ENTER)
                self.assertEqual(s.wait_exit(), 0)
                yan, = tallix.read_apps(self.doordir)
                self.assertEqual(yan["yes"], [(7, "Ann Caller")])
                self.assertEqual(yan["comments"], [("seems fine", "Ann Caller")])

    def test_tallix_without_a_user_number_refuses_to_take_votes(self):
        self.drop("DORINFO1.DEF", HOSTS["DORINFO1.DEF"])
        self.voting_files([tallix.App("Yan", yes=1)])
        before = tallix.snapshot(self.doordir)
        s = self.start_door("tallix", self.nodedir)
        s.wait_for_text("does not give your user number")
        s.type(" ")
        self.assertEqual(s.wait_exit(), 1)
        self.assertEqual(tallix.snapshot(self.doordir), before)

    def test_dialdex_adds_a_board_and_saves_it(self):
        for name, data in HOSTS.items():
            with self.subTest(host=name):
                self.setUp()
                self.drop(name, data)
                s = self.start_door("dialdex", self.nodedir)
                s.wait_for_text(MENU)
                s.type(add_keys("5551234567"))
                s.wait_for_text("Are you sure you want to add this")
                s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
                DialdexListCase.quit(self, s)
                with open(os.path.join(self.nodedir, "DIALDEX.DAT"), "rb") as f:
                    self.assertIn(b"5551234567\r\nNew BBS\r\n9600\r\nv32bis\r\nAnn Caller\r\n",
                                  f.read())


class NoNodeFile(OtherHostCase):
    def test_node_list_shows_this_node_and_paging_is_told_once(self):
        self.drop("DOOR32.SYS", door32_sys(baud=38400))
        self.voting_files([tallix.App("Yan")])
        s = self.start_door("tallix", self.nodedir)
        tallix.TallixCase.through_form(self, s, "Yan")
        s.type("\x15")
        s.wait_for_text("Node  1: Ann Caller running external program at 38400bps")
        s.type("\x10")
        s.wait_for_text("Paging is not available on this board.")
        s.type("\x10")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        raw = s.raw_output()
        self.assertEqual(raw.count(b"Paging is not available"), 1)
        self.assertNotIn(b"No other active nodes", raw)
        self.assertNotIn(b"Error", raw)

    def test_a_decision_leaves_its_outcome_in_the_mailbox(self):
        self.drop("DOOR.SYS", door_sys())
        self.voting_files([tallix.App("Yan", yes=2), tallix.App("Nia")], yesneeded=3)
        s = self.start_door("tallix", self.nodedir)
        tallix.TallixCase.through_form(self, s, "Yan")
        s.type("y")
        tallix.TallixCase.through_form(self, s, "Nia")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual([a["handle"] for a in tallix.read_apps(self.doordir)], ["Nia"])
        with open(os.path.join(self.doordir, "MAILBOX.MSG"), "rb") as f:
            self.assertEqual(f.read(), b"\x01h\x01bYan has been voted in!\r\n"
                             b"\x01h\x01b  Votes : Yes - 3, No - 0\x01n\r\n")
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "MSGS")))


class DropFileNamed(OtherHostCase):
    def test_dorinfo_of_node_three_named_with_dropfile(self):
        path = os.path.join(self.tmp, "DORINFO3.DEF")
        with open(path, "wb") as f:
            f.write(dorinfo_def(first="Ann", last="Caller", baud=2400))
        self.voting_files([tallix.App("Yan")])
        s = self.start([self.require("formix"), "--dropfile=" + path], cwd=self.doordir)
        formix.settled(s, (12, 3), "the city field")
        s.type("\x15")
        s.wait_for_text("Node  3: Ann Caller running external program at 2400bps")
        s.hangup()
        self.assertEqual(s.wait_exit(), 0)

    def test_a_name_of_no_known_kind_is_refused(self):
        path = self.drop("CALLER.TXT", door32_sys())
        for door in ("tallix", "formix", "dialdex"):
            with self.subTest(door=door):
                run = subprocess.run([self.require(door), "--dropfile=" + path, self.nodedir],
                                     cwd=self.doordir, stdin=subprocess.DEVNULL,
                                     capture_output=True, timeout=20)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, b"")
                self.assertIn(b"Unknown kind of drop file", run.stderr)


class HandedSocket(SocketDoor):
    """A door started as a DOOR32.SYS host starts it: the caller's connection under a
    descriptor of its own, named in the drop file written just before, and standard input and
    output /dev/null."""

    def __init__(self, argv, cwd, dropdir):
        self.dropdir = dropdir
        super().__init__(argv, cwd)

    def _serve(self, argv, cwd, env):
        self.listener.settimeout(20)
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        finally:
            self.listener.close()
        handle = os.dup(conn.fileno())
        conn.close()
        with open(os.path.join(self.dropdir, "DOOR32.SYS"), "wb") as f:
            f.write(door32_sys(comm=2, handle=handle, baud=38400))
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, pass_fds=(handle,))
        os.close(handle)
        self.started.set()


class Door32Socket(OtherHostCase):
    def test_the_doors_speak_telnet_on_the_handed_socket(self):
        self.voting_files([tallix.App("Yan", yes=1)])
        for door, first in (("dialdex", MENU), ("tallix", "Examine application")):
            with self.subTest(door=door):
                argv = [self.require(door)] + ([] if door == "dialdex" else [self.nodedir + "/"])
                cwd = self.nodedir if door == "dialdex" else self.doordir
                sock = HandedSocket(argv, cwd, self.nodedir)
                self.addCleanup(sock.close)
                s = self.start([telnet_client(self), "127.0.0.1", str(sock.port)], cwd=self.tmp)
                s.wait_for_text(first)
                if door == "dialdex":
                    s.type(add_keys("5551234567"))
                    s.wait_for_text("Are you sure you want to add this")
                    s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
                    s.type("q")
                    s.wait_for_text("Are you sure you wish to exit?")
                    s.type("y")
                else:
                    s.type(" ")
                    s.wait_for_text("Choice :")
                    s.type("y")
                    s.wait_for_text("Do you wish to leave a comment (Y/n)?")
                    s.type("n")
                self.assertEqual(sock.wait(), 0)
        with open(os.path.join(self.nodedir, "DIALDEX.DAT"), "rb") as f:
            self.assertIn(b"5551234567\r\nNew BBS\r\n", f.read())
        yan, = tallix.read_apps(self.doordir)
        self.assertEqual(yan["yes"], [(7, "Ann Caller")])

    def test_a_telnet_line_without_a_usable_socket_is_refused_before_anything_is_shown(self):
        self.voting_files()
        for handle in (-1, 0, 7):
            self.drop("DOOR32.SYS", door32_sys(comm=2, handle=handle))
            for door in ("tallix", "formix", "dialdex"):
                with self.subTest(door=door, handle=handle):
                    argv = [self.require(door)] + ([] if door == "dialdex" else [self.nodedir + "/"])
                    run = subprocess.run(argv, cwd=self.nodedir if door == "dialdex" else self.doordir,
                                         stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout, b"")
                    self.assertIn(b"DOOR32.SYS: comm type 2 (telnet) needs a socket handle", run.stderr)
                    self.assertFalse(os.path.exists(os.path.join(self.nodedir, "DIALDEX.DAT")))


LONG_NAME = "Bartholomew Montgomery-Smithson the Third"   # 41 characters
GARBAGE = bytes(range(256)) * 64


def _damaged(maker, short, numeric, name_line):
    """The damaged forms of one host's drop file: (what, bytes, the fault's text)."""
    whole = maker()
    return [
        ("too few lines", b"".join(whole.splitlines(True)[:5]), b"lines needed, 5 found"),
        ("a value that is no number", maker(lines={numeric: "fifty"}),
         b"line %d: not a number" % numeric),
        ("a name longer than its field", maker(lines={name_line: LONG_NAME}),
         b"line %d: the name is longer than" % name_line),
        ("a control byte", maker(lines={name_line: "Ann\x1b[2JCaller"}),
         b"line %d: holds a control byte" % name_line),
        ("a huge file", whole + b"x" * 70 * 1024, b"larger than 65536 bytes"),
        ("binary garbage", GARBAGE, b"lines needed"),
    ]


DAMAGED = {
    "DOOR32.SYS": _damaged(door32_sys, 5, 8, 7),
    "DOOR.SYS": _damaged(door_sys, 5, 15, 36),
    "DORINFO1.DEF": _damaged(dorinfo_def, 5, 11, 7),
}


class DamagedDropFiles(OtherHostCase):
    def test_each_damage_is_named_and_ends_the_door_with_1(self):
        self.voting_files()
        for name, cases in DAMAGED.items():
            for what, data, fault in cases:
                self.drop(name, data)
                for door in ("tallix", "formix", "dialdex"):
                    with self.subTest(drop=name, damage=what, door=door):
                        argv = [self.require(door)] + ([] if door == "dialdex" else [self.nodedir + "/"])
                        run = subprocess.run(argv, cwd=self.nodedir if door == "dialdex" else self.doordir,
                                             stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
                        self.assertEqual(run.returncode, 1)
                        self.assertIn(b"Damaged drop file " + os.path.join(self.nodedir, name).encode()
                                      if door != "dialdex" else b"Damaged drop file " + name.encode(),
                                      run.stdout)
                        self.assertIn(fault, run.stdout)
                os.unlink(os.path.join(self.nodedir, name))
        self.assertFalse(os.path.exists(os.path.join(self.nodedir, "DIALDEX.DAT")))
        self.assertEqual(formix.read_config(self.doordir)[0], 0)
