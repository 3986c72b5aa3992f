"""Whole door runs with each file call of the run failing in turn (EIO through the test builds
of the doors, tallix_faulty, formix_faulty and dialdex_faulty, whose files DOORS_FAULT fails): a vote, a decision with its messages, a new user's application, a board list save.
Every run ends with its documented exit code (TALLIX and FORMIX: 1 for a failed start-up, 2 when
a voting file could not be written; Dialdex: the DOS error number), tells the caller what
failed, leaves files that read whole, and keeps everything it let pass as done."""

import os
import shutil
import subprocess
import unittest

from dialdexlistfiles import board, file_bytes, read_boards
from harness import DoorTestCase
from test_formix import ANSWERS
from test_tallix import App, read_apps, read_config, write_apps
from votingcheck import invariant_faults

ENTER = "\r"
FORM_KEYS = "".join(v + ENTER for _, v, _, _ in ANSWERS) + "n" + " "


class FaultedRuns(DoorTestCase):
    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.log = os.path.join(self.tmp, "faults.log")

    def runs(self, program, argv, cwd, keys, prepare, check):
        """Runs the program once for every file call it makes, that call failing, and checks
        each run that a fault reached with check(exit code, output)."""
        for n in range(1, 1000):
            prepare()
            if os.path.exists(self.log):
                os.unlink(self.log)
            env = dict(os.environ, DOORS_FAULT="any:%d:EIO" % n, DOORS_FAULTLOG=self.log)
            p = subprocess.run([self.require(program + "_faulty"), "--io=pipe"] + argv, cwd=cwd, env=env,
                               input=keys.encode("cp437"), capture_output=True, timeout=60)
            if not os.path.exists(self.log):
                self.assertEqual(p.returncode, 0, "the run without a fault")
                print("%s: %d file calls failed in turn" % (program, n - 1))
                return
            with open(self.log) as f:
                fault = f.read().strip()
            with self.subTest(call=n, fault=fault):
                check(p.returncode, p.stdout.decode("cp437"))
        self.fail("more than 999 file calls")

    def recover(self, doordir):
        subprocess.run([self.require("votingnode"), "recover", doordir], check=True, timeout=60)
        self.assertEqual(invariant_faults(doordir), [])

    def tallix_board(self, apps, **config):
        b = self.make_board(nodes=1, users=("Sysop",))
        nodedir, _ = b.make_node(1, callername="Ann", callerno=2, seclevel=50)
        data = os.path.join(self.tmp, "DATA", "MSGS")

        def prepare():
            for name in os.listdir(self.doordir):
                os.unlink(os.path.join(self.doordir, name))
            shutil.rmtree(data, ignore_errors=True)
            os.makedirs(data)
            write_apps(self.doordir, apps, **config)
        return os.path.relpath(nodedir, self.doordir) + "/", prepare, data

    def check_start(self, code, out):
        """A failed start-up: exit code 1 with the file named."""
        self.assertEqual(code, 1)
        self.assertRegex(out, r"(Error opening|Can't open) .*\.(DAT|DAB)")

    def test_a_vote(self):
        node, prepare, _ = self.tallix_board([App("Zed")], yesneeded=3)

        def check(code, out):
            if code == 1 and "Examine application" not in out:
                self.check_start(code, out)
                return
            self.recover(self.doordir)
            votes = read_apps(self.doordir)[0]["yesvotes"]
            if code == 0:
                self.assertNotIn("Can't", out)
                self.assertEqual(votes, 1, "a vote that went by without a word is on file")
            else:
                self.assertEqual(code, 2)
                self.assertIn("Can't", out)
                self.assertIn(votes, (0, 1))

        self.runs("tallix", [node], self.doordir, " yn", prepare, check)

    def test_a_decision_and_its_messages(self):
        node, prepare, msgs = self.tallix_board([App("Zed", yes=2), App("Amy")], yesneeded=3)

        def check(code, out):
            if code == 1 and "Examine application" not in out:
                self.check_start(code, out)
                return
            self.recover(self.doordir)
            handles = [a["handle"] for a in read_apps(self.doordir)]
            if code == 0:
                self.assertNotIn("Can't", out)
                self.assertEqual(handles, ["Amy"])
            else:
                self.assertEqual(code, 2)
                self.assertTrue("Can't" in out or "0001.MSG" in out, out)
            # The decision and the sysop's word of it are on file together, once, or neither is.
            path = os.path.join(msgs, "0001.MSG")
            held = open(path, "rb").read() if os.path.exists(path) else b""
            told = held.count(b"Zed has been voted in!\r\n") + held.count(b"Votes : Yes - 3")
            self.assertEqual(told, 2 if handles == ["Amy"] else 0, held)
            if handles == ["Zed", "Amy"] and "0001.MSG" in out:
                self.assertIn("could not be told of this decision", out)

        self.runs("tallix", [node], self.doordir, " y a", prepare, check)

    def test_an_application(self):
        b = self.make_board(nodes=1, users=("Sysop",))
        nodedir, _ = b.make_node(1, callername="Newbie", callerno=7, seclevel=10)
        node = os.path.relpath(nodedir, self.doordir) + "/"

        def prepare():
            for name in os.listdir(self.doordir):
                os.unlink(os.path.join(self.doordir, name))
            write_apps(self.doordir, [App("Zed")])

        def check(code, out):
            if code == 1:
                self.check_start(code, out)
                return
            self.recover(self.doordir)
            handles = [a["handle"] for a in read_apps(self.doordir)]
            if code == 0:
                self.assertNotIn("Can't", out)
                self.assertEqual(handles, ["Zed", "Newbie"], "an application taken without a word is on file")
                self.assertEqual(read_config(self.doordir)[0], 2)
            else:
                self.assertEqual(code, 2)
                self.assertIn("Can't", out)
                self.assertIn(handles, (["Zed"], ["Zed", "Newbie"]))

        self.runs("formix", [node], self.doordir, FORM_KEYS, prepare, check)

    def test_a_board_list_save(self):
        b = self.make_board(nodes=1, users=("Sysop",))
        nodedir, _ = b.make_node(1, callername="Ann", seclevel=10)
        before = file_bytes([board("5550000002", "Bee"), board("5550000001", "Ay")])
        path = os.path.join(nodedir, "DIALDEX.DAT")

        def prepare():
            for name in os.listdir(nodedir):
                if name != "XTRN.DAT":
                    os.unlink(os.path.join(nodedir, name))
            with open(path, "wb") as f:
                f.write(before)

        def check(code, out):
            with open(path, "rb") as f:
                phones = [x["phone"] for x in read_boards(f.read())]
            self.assertIn(phones, (["5550000002", "5550000001"], ["5550000001", "5550000002"]))
            if code == 0:
                self.assertEqual(phones, ["5550000001", "5550000002"], "the confirmed sort is saved")
            elif code == 1:
                # A drop file that cannot be opened counts as missing.
                self.assertIn("Warn your sysop that XTRN.DAT can't be found", out)
            else:
                self.assertIn(code, (5, 100, 101), out)
                self.assertIn("Dialdex Error %d" % code, out)

        self.runs("dialdex", [], nodedir, "sfaqy", prepare, check)


if __name__ == "__main__":
    unittest.main()
