"""What a co-user of the board's group can put at the names the doors open, each run against
the built doors as the second node user: FIFOs, links to the door user's private file, a
backup file of the co-user's own, planted temporaries, a node stopped holding the voting lock
while a caller finishes the form, and a message directory that is missing."""

import os
import pwd
import subprocess
import time
import unittest

from dialdexlistfiles import BUILTIN, read
from test_formix import FormixCase, HIT
from test_formix import read_config as read_formix_config
from test_formix import write_apps as write_formix_apps
from test_shared_dirs import (USERS, DialdexUsersCase, SeveralUsers, StoppedNode, as_user, mode,
                              share_with_group)
from test_tallix import App, TallixCase, read_apps, write_apps

FIFO_LIMIT = 10  # seconds: a door that meets a FIFO ends well within this, or it hangs for good


def as_first_user(fn, *args):
    """Runs fn(*args) in a child process as the first node user (the co-user)."""
    pw = pwd.getpwnam(USERS[0])
    pid = os.fork()
    if pid == 0:
        try:
            os.setgid(pw.pw_gid)
            os.setuid(pw.pw_uid)
            fn(*args)
            os._exit(0)
        except BaseException:
            os._exit(1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, (fn, args)


def plant_fifo(path):
    as_first_user(os.mkfifo, path, 0o666)


class TallixMeetsPlantedNames(TallixCase, SeveralUsers, StoppedNode):
    def setUp(self):
        super().setUp()
        self.setup_users()
        self.board.door_started(2, callerno=1)   # the sysop is on line, to be told

    def decide(self, user, handle="Zed", env=None, nodedir=None):
        s = self.door_as(user, "tallix", nodedir or self.node(), env=env)
        self.through_form(s, handle)
        s.type("y")
        return s

    def test_a_fifo_at_a_name_is_that_files_error_and_never_holds_the_door(self):
        cases = [("CONFIG.DAT", lambda: self.doordir, 1),
                 ("NAME.DAT", lambda: os.path.join(self.board.data, "USER"), 1)]
        for name, where, code in cases:
            with self.subTest(name=name):
                write_apps(self.doordir, [App("Zed", yes=2)])
                nodedir = self.node()
                share_with_group(self.tmp)
                path = os.path.join(where(), name)
                os.unlink(path)
                plant_fifo(path)
                s = self.door_as(USERS[1], "tallix", nodedir)
                s.wait_for_text(name, timeout=FIFO_LIMIT)
                if "[Hit a key]" in s.text():
                    s.type(" ")
                self.assertEqual(s.wait_exit(timeout=FIFO_LIMIT), code)
                os.unlink(path)
                with open(path, "wb") as f:
                    f.write(b"0\r\n3\r\n3\r\n10\r\n" if name == "CONFIG.DAT" else b"Sysop\x03" + b" " * 24 + b"\r\n")

    def test_a_fifo_at_the_sysops_message_file_keeps_the_application_and_the_lock_free(self):
        write_apps(self.doordir, [App("Zed", yes=2)], yesneeded=3)
        share_with_group(self.tmp)
        msgs = self.board.user_msg_path(1)
        plant_fifo(msgs)
        s = self.decide(USERS[1])
        s.wait_for_text("could not be told of this decision", timeout=FIFO_LIMIT)
        self.assertIn("0001.MSG", s.text())
        s.type(" ")
        self.assertEqual(s.wait_exit(timeout=FIFO_LIMIT), 2)
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)], ["Zed"])
        # The voting lock is free at once for every other node.
        began = time.monotonic()
        subprocess.run([self.require("votingnode"), "recover", self.doordir], check=True, timeout=30)
        self.assertLess(time.monotonic() - began, 5)

    def test_links_at_the_node_file_and_the_name_file_are_not_followed(self):
        for path in (self.board.nodedab, self.board.namedat):
            with self.subTest(name=os.path.basename(path)):
                write_apps(self.doordir, [App("Zed")])
                share_with_group(self.tmp)
                nodedir = self.node()
                saved = path + ".saved"
                os.rename(path, saved)
                self.plant(os.path.dirname(path), [os.path.basename(path)])
                s = self.door_as(USERS[1], "tallix", nodedir)
                s.wait_for_text("Error opening", timeout=FIFO_LIMIT)
                if "[Hit a key]" in s.text():
                    s.type(" ")
                self.assertEqual(s.wait_exit(timeout=FIFO_LIMIT), 1)
                self.assert_victim_untouched()
                os.unlink(path)
                os.rename(saved, path)

    def test_the_environments_logs_never_write_through_a_link_nor_hold_the_door(self):
        write_apps(self.doordir, [App("Zed")])
        open(os.path.join(self.doordir, "VOTING.LCK"), "wb").close()
        nodedir = self.node()
        logs = os.path.join(self.tmp, "logs")
        os.mkdir(logs)
        share_with_group(self.tmp)
        self.plant(logs, ["faults.log"])
        plant_fifo(os.path.join(logs, "waits.log"))
        # A fault that fires at once, so that the fault log is written.
        s = self.door_as(USERS[1], "tallix_faulty", nodedir,
                         env={"DOORS_FAULTLOG": os.path.join(logs, "faults.log"),
                              "DOORS_FAULT": "open:1:EIO"})
        self.assertEqual(s.wait_exit(timeout=FIFO_LIMIT), 1)
        self.assert_victim_untouched()
        # A wait for a stopped node, so that the wait log is written.
        self.stopped_holder(os.path.join(self.doordir, "VOTING.LCK"))
        s = self.door_as(USERS[1], "tallix", nodedir,
                         env={"DOORS_WAITLOG": os.path.join(logs, "waits.log"), "DOORS_LOCKLIMIT": "2.5"})
        self.assertEqual(s.wait_exit(timeout=FIFO_LIMIT), 3)
        self.assertIn("Another node has held these files too long", s.text())

    def test_a_missing_message_directory_is_made_and_the_decision_told(self):
        write_apps(self.doordir, [App("Zed", yes=2)], yesneeded=3)
        msgdir = os.path.dirname(self.board.user_msg_path(1))
        os.rmdir(msgdir)
        share_with_group(self.tmp)
        s = self.decide(USERS[1])
        self.wait_ballot_gone(s)
        self.assertEqual(s.wait_exit(timeout=10), 0)
        self.assertEqual(read_apps(self.doordir), [])
        self.assertEqual(mode(msgdir) & 0o7777, 0o2775)
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertEqual(f.read().count(b"Zed has been voted in!"), 1)

    def test_a_message_directory_that_cannot_be_made_keeps_the_application(self):
        write_apps(self.doordir, [App("Zed", yes=2)], yesneeded=3)
        msgdir = os.path.dirname(self.board.user_msg_path(1))
        os.rmdir(msgdir)
        share_with_group(self.tmp)
        os.chmod(self.board.data, 0o2755)       # the node users may not make it
        s = self.decide(USERS[1])
        s.wait_for_text("could not be told of this decision")
        self.assertIn("0001.MSG", s.text())
        s.type(" ")
        self.assertEqual(s.wait_exit(timeout=10), 2)
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)], ["Zed"])
        self.assertFalse(os.path.exists(msgdir))


class FormixMeetsPlantedNames(FormixCase, SeveralUsers, StoppedNode):
    def setUp(self):
        super().setUp()
        self.setup_users()
        write_formix_apps(self.doordir, ["Earlier Applicant"])

    def test_texts_shown_to_callers_are_never_a_fifo_or_a_link(self):
        share_with_group(self.tmp)
        plant_fifo(os.path.join(self.doordir, "WELCOME.TXT"))
        self.plant(self.doordir, ["FINISH.TXT"])
        s = self.door_as(USERS[1], "formix", self.node())
        s.wait_for_text("Ballotine Info-Form", timeout=FIFO_LIMIT)
        self.fill(s)
        s.type("n")
        s.wait_for_text(HIT)
        s.type(" ")
        self.assertEqual(s.wait_exit(timeout=10), 0)
        self.assertIn("File not Found", s.text())
        self.assertNotIn("private words", s.text())
        self.assert_victim_untouched()

    def test_a_form_finished_while_a_stopped_node_holds_the_lock_is_kept_and_stored_later(self):
        share_with_group(self.tmp)
        s = self.door_as(USERS[1], "formix", self.node(), env={"DOORS_LOCKLIMIT": "2.5"})
        s.wait_for_text("Ballotine Info-Form")
        holder = self.stopped_holder(os.path.join(self.doordir, "VOTING.LCK"))
        self.fill(s)
        s.type("n")
        s.wait_for_text(HIT)
        s.type(" ")
        s.wait_for_text("your application has been kept", timeout=10)
        s.type(" ")
        self.assertEqual(s.wait_exit(timeout=10), 4)
        spools = [n for n in os.listdir(self.doordir) if n.endswith(".SPL")]
        self.assertEqual(len(spools), 1)
        self.assertEqual(mode(os.path.join(self.doordir, spools[0])), 0o664)
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)], ["Earlier Applicant"])
        # The holder goes on and lets go; the next run of either door stores the application.
        holder.kill()
        holder.wait()
        t = self.door_as(USERS[0], "formix", self.node(callername="Bob", callerno=8))
        t.wait_for_text("Ballotine Info-Form")
        self.assertEqual([a["handle"] for a in read_apps(self.doordir)],
                         ["Earlier Applicant", "Ann Applicant"])
        self.assertEqual([n for n in os.listdir(self.doordir) if n.endswith(".SPL")], [])
        self.assertEqual(read_formix_config(self.doordir)[0], 2)


class DialdexMeetsPlantedNames(DialdexUsersCase):

    def test_a_fifo_at_the_list_or_the_colours_is_that_files_error(self):
        for name in ("DIALDEX.DAT", "COLORS.DAT"):
            with self.subTest(name=name):
                nodedir = self.node(data=BUILTIN)
                share_with_group(os.path.dirname(nodedir))
                path = os.path.join(nodedir, name)
                if os.path.exists(path):
                    os.unlink(path)
                plant_fifo(path)
                s = self.door_as(USERS[1], "dialdex", nodedir)
                self.assertNotEqual(s.wait_exit(timeout=FIFO_LIMIT), 0)
                self.assertIn(name, s.text())

    def test_a_co_users_own_backup_never_becomes_the_list(self):
        nodedir = self.node(data=BUILTIN)
        share_with_group(os.path.dirname(nodedir))
        backup = os.path.join(nodedir, "DIALDEX.BAK")
        # The co-user's own file at the backup's name, with the board's mode, held open for
        # writing.
        a = pwd.getpwnam(USERS[0])
        writer = subprocess.Popen(
            as_user(USERS[0], ["/usr/bin/python3", "-c",
                               "import os, sys, time\n"
                               "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o664)\n"
                               "os.fchmod(fd, 0o664)\n"
                               "print('open', flush=True)\n"
                               "sys.stdin.readline()\n"
                               "os.write(fd, b'planted')\n", backup]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (writer.kill(), writer.wait()))
        self.assertEqual(writer.stdout.readline(), b"open\n")
        self.assertEqual(os.stat(backup).st_uid, a.pw_uid)
        listpath = os.path.join(nodedir, "DIALDEX.DAT")
        self.assertEqual(self.add_and_save(USERS[1], nodedir, "5551110000"), 0)
        self.assertNotEqual(os.stat(listpath).st_uid, a.pw_uid)
        # What the co-user writes through the descriptor held open does not reach the list.
        writer.stdin.write(b"\n")
        writer.stdin.flush()
        writer.wait(timeout=10)
        self.assertEqual(self.add_and_save(USERS[1], nodedir, "5552220000"), 0)
        self.assertNotEqual(os.stat(listpath).st_uid, a.pw_uid)
        saved = read(listpath)
        self.assertIn(b"5551110000", saved)
        self.assertIn(b"5552220000", saved)
        self.assertNotIn(b"planted", saved)
        self.assertEqual(mode(listpath), 0o664)

    def test_planted_temporaries_are_swept(self):
        nodedir = self.node(data=BUILTIN)
        share_with_group(os.path.dirname(nodedir))
        # Leftovers of processes that run no more, as links to the victim's file, and one of the
        # backup's temporaries.
        names = [".COLORS.DAT.%d-%d" % (4194000 + i, i) for i in range(1, 6)] + [".DIALDEX.BAK.4194001-1"]
        self.plant(nodedir, names)
        self.assertEqual(self.add_and_save(USERS[1], nodedir, "5553330000"), 0)
        self.assertTrue(os.path.isfile(os.path.join(nodedir, "COLORS.DAT")))
        self.assertEqual([n for n in os.listdir(nodedir) if n.startswith((".COLORS.DAT.", ".DIALDEX.BAK."))], [])
        self.assert_victim_untouched()


if __name__ == "__main__":
    unittest.main()
