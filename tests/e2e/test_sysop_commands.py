"""The sysop's commands from the shell: the listings of TALLIX and Dialdex, and TALLIX's removal
of one application; checked against the files as an independent reader sees them."""
import fcntl
import json
import os
import random
import signal
import subprocess
import time
import unittest

import votingcheck
from dialdexlistfiles import board, ext, file_bytes, read_boards
from harness import DoorTestCase, snapshot
from test_tallix import USER_FIELDS, App, read_apps, write_apps

# Texts a caller may have typed: code page 437 letters, quotes, a backslash, an escape sequence.
APPS = [
    App("Ann \"Q\" Applicant", yes=2, no=1, usernum=7, city=b"Caf\x82, IL", areacode="217",
        group="The Guild", userref1="Mia Member", wherefrom="a friend\\board", computer="386/33",
        yesvoters=[(3, "Mia Member"), (5, "Ole")], novoters=[(4, "Ned")],
        comments=[("looks fine", "Mia Member"), ("\x1b[2Jgone", "Ned"), ("ok", "Ole")]),
    App("Bob Board", issysop=1, usernum=9, bbsname="Bob's BBS", bbsphone="555-0101",
        bbsspeed="14400/120", bbsgroup="None", bbsinfo="NUP: x"),
    App("Cy", no=1, usernum=11, novoters=[(3, "Mia Member")],
        comments=[("c%d" % i, "author %d" % i) for i in range(5)]),
]


def cp437(value):
    return value.decode("cp437") if isinstance(value, bytes) else value


class SysopCase(DoorTestCase):
    def setUp(self):
        super().setUp()
        self.tallix = self.require("tallix")
        self.dialdex = self.require("dialdex")

    def run_tool(self, argv, cwd=None, check=True):
        p = subprocess.run(argv, cwd=cwd or self.doordir, capture_output=True, timeout=30)
        if check:
            self.assertEqual(p.returncode, 0, p.stderr)
        return p


class TallixListing(SysopCase):
    def setUp(self):
        super().setUp()
        write_apps(self.doordir, APPS, yesneeded=3, noneeded=2, minlevel=10)
        # A voter in the second slot with the first free: listed, as the records hold it.
        with open(os.path.join(self.doordir, "WHOVOTED.DAT"), "r+b") as f:
            f.seek(2 * 1880 + 2)
            f.write(b"\x0c\x00")

    def test_json_holds_every_value_as_the_records_do(self):
        listing = json.loads(self.run_tool([self.tallix, "--list", "--json"]).stdout)
        self.assertEqual(listing["config"], dict(pending=3, yesneeded=3, noneeded=2, minlevel=10))
        self.assertEqual((listing["unfinished"], listing["locked"]), (False, True))
        on_file = read_apps(self.doordir)
        self.assertEqual(len(listing["applications"]), len(on_file))
        for number, (shown, app) in enumerate(zip(listing["applications"], on_file), 1):
            self.assertEqual(shown["number"], number)
            for field in USER_FIELDS:
                self.assertEqual(shown[field], app[field], field)
            for side in ("yes", "no"):
                self.assertEqual([(v["usernum"], v["name"]) for v in shown[side + "voters"]],
                                 app[side])
            self.assertEqual([(c["text"], c["author"]) for c in shown["comments"]], app["comments"])
        self.assertEqual(listing["applications"][2]["yesvoters"], [dict(usernum=12, name="No One")])

    def test_text_shows_each_value_and_keeps_control_bytes_off_the_terminal(self):
        text = self.run_tool([self.tallix, "--list"]).stdout.decode("utf-8")
        self.assertNotIn("\x1b", text)
        for shown in ("CONFIG.DAT: 3 pending, 3 yes votes vote in, 2 no votes vote out, lowest level 10",
                      '1. Ann "Q" Applicant (user 7)', "City, St.                       : Café, IL",
                      "Where did you get this number?  : a friend\\\\board",
                      "Yes votes: 2", "voter 5 Ole", "No votes: 1", "voter 4 Ned",
                      "Ned: \\x1B[2Jgone", "2. Bob Board (user 9)", "Are you a Sysop?                : Yes",
                      "BBS Name                        : Bob's BBS", "Info(NUP,etc)                   : NUP: x",
                      "author 4: c4"):
            self.assertIn(shown, text)

    def test_listing_changes_no_byte_not_even_an_unfinished_change(self):
        # A journal that the next door run would carry out stays as it is; the listing says so.
        with open(os.path.join(self.doordir, "VOTING.JNL"), "wb") as f:
            f.write(b"VJNL-left by a killed run")
        before = snapshot(self.tmp)
        for args in (["--list"], ["--list", "--json"]):
            out = self.run_tool([self.tallix] + args).stdout
            self.assertEqual(snapshot(self.tmp), before, args)
        self.assertTrue(json.loads(out)["unfinished"])
        self.assertNotIn("DOORS.LOG", os.listdir(self.doordir))

    def test_a_node_stopped_holding_the_files_delays_the_listing_a_moment_only(self):
        with open(os.path.join(self.doordir, "VOTING.LCK"), "a+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            began = time.monotonic()
            listing = json.loads(self.run_tool([self.tallix, "--list", "--json"]).stdout)
            self.assertLess(time.monotonic() - began, 5)
        self.assertFalse(listing["locked"])
        self.assertEqual(len(listing["applications"]), 3)

    def test_doors_at_work_wait_no_more_than_a_moment_and_every_listing_is_whole(self):
        driver = self.require("votingnode")
        subprocess.run([driver, "seed", self.doordir, "8"], check=True, timeout=30)
        waits = os.path.join(self.tmp, "waits.log")
        env = dict(os.environ, DOORS_WAITLOG=waits)
        worker = subprocess.Popen([driver, "mixed", self.doordir, "5", os.path.join(self.tmp, "run.log")],
                                  env=env, stderr=subprocess.DEVNULL)
        locked = 0
        try:
            for _ in range(40):
                listing = json.loads(self.run_tool([self.tallix, "--list", "--json"]).stdout)
                # The worker changes the files without a pause, so it may keep the lock for a
                # second at a time under load; the listing then reads without it and says so.
                if listing["locked"] and not listing["unfinished"]:
                    locked += 1
                    # Read under the lock: never between a change's record files and its count.
                    self.assertEqual(len(listing["applications"]), listing["config"]["pending"])
        finally:
            worker.kill()
            worker.wait()
        longest = 0
        if os.path.exists(waits):
            with open(waits) as f:
                longest = max([int(line.split()[4]) for line in f] or [0])  # time program pid node ms what
        self.assertLess(longest, 500)
        self.assertGreater(locked, 0)


class TallixRemoval(SysopCase):
    def setUp(self):
        super().setUp()
        self.seed()

    def seed(self):
        write_apps(self.doordir, APPS, yesneeded=3, noneeded=2)

    def remove(self, *args):
        return self.run_tool([self.tallix, "--remove"] + list(args), check=False)

    def test_the_application_leaves_all_three_files_and_the_count_and_is_logged(self):
        ann, bob, cy = read_apps(self.doordir)
        p = self.remove("2", "Bob Board")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(read_apps(self.doordir), [ann, cy])
        self.assertEqual(votingcheck.invariant_faults(self.doordir), [])
        with open(os.path.join(self.doordir, "DOORS.LOG")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], r' tallix node=- user=- name=\S+ removed application="Bob Board" number=2$')

    def test_a_number_or_handle_that_does_not_match_removes_nothing(self):
        before = snapshot(self.doordir)
        for args, said in ((("2", "Cy"), 'application 2 is "Bob Board", not "Cy"'),
                           (("4", "Cy"), "there is no application 4 (3 pending)"),
                           (("0", "Cy"), "not an application number"),
                           (("x", "Cy"), "not an application number"),
                           (("2",), "--remove takes")):
            with self.subTest(args=args):
                p = self.remove(*args)
                self.assertEqual(p.returncode, 1)
                self.assertIn(said, p.stderr.decode())
                after = snapshot(self.doordir)
                after.pop("VOTING.LCK", None)
                after.pop("DOORS.LOG", None)
                self.assertEqual(after, before)

    def test_a_removal_killed_at_any_instant_is_completed_or_undone(self):
        driver = self.require("votingnode")
        ann, bob, cy = read_apps(self.doordir)
        began = time.monotonic()
        self.assertEqual(self.remove("2", "Bob Board").returncode, 0)
        took = time.monotonic() - began
        rng = random.Random(22)
        outcomes = set()
        for run in range(40):
            self.seed()
            p = subprocess.Popen([self.tallix, "--remove", "2", "Bob Board"], cwd=self.doordir,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, took))
            p.send_signal(signal.SIGKILL)
            p.wait()
            subprocess.run([driver, "recover", self.doordir], check=True, timeout=30)  # the next run
            self.assertEqual(votingcheck.invariant_faults(self.doordir), [], "run %d" % run)
            apps = read_apps(self.doordir)
            self.assertIn(apps, ([ann, bob, cy], [ann, cy]), "run %d" % run)
            outcomes.add(len(apps))
            for name in votingcheck.LEFTOVERS:
                self.assertFalse(os.path.exists(os.path.join(self.doordir, name)), name)
        self.assertEqual(outcomes, {2, 3})  # the kills fell before and after the commit


class DialdexListing(SysopCase):
    BOARDS = [
        board("3025550198", "Gray Harbor BBS", 2400, "v22", "The Sysop"),
        board("2125550111", "Caf\u00e9 \"Net\"", 14400, "v32bis", "Ann Reader",
              ext=ext("Cafe", 120, nodes=[("2125550111", 14400, "USR Dual"), ("2125550112", 2400, "v22")],
                      comments=("first\\line", "\x1b[31mred", ""))),
        board("5551234567", "Third", 9600, "v32", "Someone Else"),
    ]

    def setUp(self):
        super().setUp()
        # The node's DIALDEX.DAT is the sysop's link to the shared list, as the door reads it.
        shared = os.path.join(self.tmp, "SHARED")
        os.makedirs(shared)
        with open(os.path.join(shared, "DIALDEX.DAT"), "wb") as f:
            f.write(file_bytes(self.BOARDS))
        self.nodedir = os.path.join(self.tmp, "NODE1")
        os.makedirs(self.nodedir)
        os.symlink("../SHARED/DIALDEX.DAT", os.path.join(self.nodedir, "DIALDEX.DAT"))
        with open(os.path.join(shared, "DIALDEX.DAT"), "rb") as f:
            self.on_file = read_boards(f.read())

    def test_json_holds_every_field_and_text_shows_them(self):
        before = snapshot(self.tmp)
        listing = json.loads(self.run_tool([self.dialdex, "--list", "--json"], cwd=self.nodedir).stdout)
        text = self.run_tool([self.dialdex, "--list"], cwd=self.nodedir).stdout.decode("utf-8")
        self.assertEqual(snapshot(self.tmp), before)
        self.assertEqual(len(listing["boards"]), len(self.on_file))
        for number, (shown, b) in enumerate(zip(listing["boards"], self.on_file), 1):
            self.assertEqual((shown["number"], shown["phone"], shown["name"], shown["speed"],
                              shown["modemtype"], shown["filedby"]),
                             (number, b["phone"], b["name"], b["speed"], b["modem"], b["filedby"]))
            if b["ext"] is None:
                self.assertIsNone(shown["extended"])
                continue
            e, x = shown["extended"], b["ext"]
            self.assertEqual((e["shortname"], e["diskmb"], e["nodetotal"], e["comments"]),
                             (x["shortname"], x["diskmb"], x["nodetotal"], x["comments"]))
            self.assertEqual([(n["phone"], n["speed"], n["modemtype"]) for n in e["nodes"]],
                             [(n["phone"], n["speed"], n["modem"]) for n in x["nodes"]])
        self.assertNotIn("\x1b", text)
        for shown in ("3 boards in DIALDEX.DAT", '2. Caf\u00e9 "Net"', "Speed       : 14400",
                      "Filed by    : Ann Reader", "Comment     : first\\\\line", "Comment     : \\x1B[31mred",
                      "Node 2      : 2125550112, 2400, v22", "3. Third"):
            self.assertIn(shown, text)

    def test_a_damaged_or_missing_list_is_told_and_changes_nothing(self):
        shared = os.path.join(self.tmp, "SHARED", "DIALDEX.DAT")
        with open(shared, "r+b") as f:
            f.truncate(40)
        before = snapshot(self.tmp)
        p = self.run_tool([self.dialdex, "--list"], cwd=self.nodedir, check=False)
        self.assertEqual(p.returncode, 1)
        self.assertIn(b"DIALDEX.DAT is damaged", p.stderr)
        self.assertEqual(snapshot(self.tmp), before)
        os.remove(shared)
        p = self.run_tool([self.dialdex, "--list", "--json"], cwd=self.nodedir, check=False)
        self.assertEqual(p.returncode, 2)
        self.assertEqual(p.stdout, b"")
        # Not made when missing, as the door would make it.
        self.assertEqual(os.listdir(os.path.dirname(shared)), [])
        self.assertEqual(os.listdir(self.nodedir), ["DIALDEX.DAT"])


if __name__ == "__main__":
    unittest.main()
