"""The sysop's log of a whole board session: what each door run writes to DOORS.LOG, in order,
with two nodes running at once and sharing the log."""
import fcntl
import os
import re
import unittest

from test_formix import ANSWERS, ENTER, HIT, settled
from harness import DoorTestCase
from test_tallix import write_config
from dialdexlistfiles import MENU

TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d"


def log_events(path):
    """The lines of the log without their time, each checked to begin with one."""
    with open(path, "rb") as f:
        data = f.read().decode("ascii")
    assert data.endswith("\n"), "the log ends in the middle of a line"
    events = []
    for line in data.split("\n")[:-1]:
        m = re.fullmatch(TIME + r" (.*)", line)
        assert m, "not a whole line: %r" % line
        # Durations and wait times vary from run to run.
        events.append(re.sub(r"(seconds|waited_ms)=[\d.]+", r"\1=N", m.group(1)))
    return events


class BoardSession(DoorTestCase):
    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.board = self.make_board(nodes=2, users=("Sysop",))
        write_config(self.doordir, 0, yesneeded=2, noneeded=2, minlevel=10)
        for name, text in (("WELCOME.TXT", b"Welcome\r\n\x01p"), ("FINISH.TXT", b"Thanks\r\n")):
            with open(os.path.join(self.doordir, name), "wb") as f:
                f.write(text)
        self.log = os.path.join(self.doordir, "DOORS.LOG")

    def caller(self, node, name, number, level=50):
        nodedir, _ = self.board.make_node(node, callername=name, callerno=number, seclevel=level)
        return nodedir

    def apply(self):
        s = self.start_door("formix", self.caller(1, "Ann Applicant", 7, level=10))
        s.wait_for_text(HIT)
        s.type(" ")
        settled(s, (12, 3), "the city field")
        for _, value, _, _ in ANSWERS:
            s.type(value + ENTER)
        settled(s, (57, 14), "the sysop question")
        s.type("n")
        s.wait_for_text(HIT)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)

    def at_ballot(self, node, name, number):
        s = self.start_door("tallix", self.caller(node, name, number))
        s.wait_for_text("Examine application")
        s.type(" ")
        s.wait_for_text("Choice :")
        return s

    def two_nodes_vote(self):
        first = self.at_ballot(1, "Mia Member", 3)
        second = self.at_ballot(2, "Ned Member", 4)
        first.type("y")
        first.wait_for_text("Do you wish to leave a comment (Y/n)?")
        first.type("n")
        self.assertEqual(first.wait_exit(), 0)
        second.type("y")  # the second yes decides: no comment is asked for
        self.assertEqual(second.wait_exit(), 0)

    def thresholds_changed(self):
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "r+b") as f:
            count = f.read().split()[0]
            f.seek(0)
            f.truncate()
            f.write(count + b"\r\n3\r\n3\r\n10\r\n")

    def damaged_journal_dropped(self):
        with open(os.path.join(self.doordir, "VOTING.JNL"), "wb") as f:
            f.write(b"VJNL?not a journal")
        s = self.start_door("tallix", self.caller(1, "Mia Member", 3))
        self.assertEqual(s.wait_exit(), 0)
        self.assertFalse(os.path.exists(os.path.join(self.doordir, "VOTING.JNL")))

    def lock_given_up(self):
        with open(os.path.join(self.doordir, "VOTING.LCK"), "a+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)  # a node stopped while it held the voting files
            env = dict(os.environ, DOORS_LOCKLIMIT="0.5")
            s = self.start_door("tallix", self.caller(1, "Mia Member", 3), env=env)
            s.wait_for_text("Another node has held these files too long")
            self.assertEqual(s.wait_exit(), 3)

    def board_added_and_deleted(self):
        nodedir = self.caller(2, "Ned Member", 4)
        # The node's list is a link to the one beside the voting files, so the log is shared.
        os.symlink(os.path.join(self.doordir, "DIALDEX.DAT"), os.path.join(nodedir, "DIALDEX.DAT"))
        s = self.start_door("dialdex", nodedir)
        s.wait_for_text(MENU)
        s.type("ay5551234567\rNew BBS\r9600\rv32bis\rny")
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu after the add")
        s.type("dy5551234567\r")
        s.wait_for_text("ARE YOU SURE?")
        s.type("y")
        s.wait_for_text("Deleted")
        s.type("q")
        s.wait_for_text("Are you sure you wish to exit?")
        s.type("y")
        self.assertEqual(s.wait_exit(), 0)

    def test_a_whole_session_logs_each_event_once_in_order(self):
        self.apply()
        self.two_nodes_vote()
        self.thresholds_changed()
        self.damaged_journal_dropped()
        self.lock_given_up()
        self.board_added_and_deleted()

        ann = 'formix node=1 user=7 name="Ann Applicant" '
        mia = 'tallix node=1 user=3 name="Mia Member" '
        ned = 'tallix node=2 user=4 name="Ned Member" '
        dial = 'dialdex node=2 user=4 name="Ned Member" '
        self.assertEqual(log_events(self.log), [
            ann + "start",
            ann + 'application-stored application="Ann Applicant" usernum=7',
            ann + "end code=0 seconds=N",
            mia + "start",
            mia + "thresholds yesneeded=2 noneeded=2 minlevel=10",
            ned + "start",  # the same thresholds: not logged again
            mia + 'vote application="Ann Applicant" choice=yes',
            mia + "end code=0 seconds=N",
            ned + 'vote application="Ann Applicant" choice=yes',
            ned + 'decision application="Ann Applicant" outcome=in yes=2 no=0',
            ned + "end code=0 seconds=N",
            mia + "start",
            mia + "thresholds yesneeded=3 noneeded=3 minlevel=10",
            mia + 'damaged file=VOTING.JNL action="dropped unread, the files left as they were"',
            mia + "end code=0 seconds=N",
            mia + "start",
            mia + "lock-gave-up file=VOTING.LCK waited_ms=N",
            mia + "end code=3 seconds=N",
            dial + "start",
            dial + 'board-added phone=5551234567 board="New BBS"',
            dial + 'board-deleted phone=5551234567 board="New BBS" filedby="Ned Member"',
            dial + "end code=0 seconds=N",
        ])

    def test_an_error_shown_to_the_caller_is_logged_with_its_file_and_cause(self):
        os.remove(os.path.join(self.doordir, "CONFIG.DAT"))
        s = self.start_door("tallix", self.caller(1, "Mia Member", 3))
        s.wait_for_text("[Hit a key]")
        s.type(" ")
        self.assertEqual(s.wait_exit(), 1)
        mia = 'tallix node=1 user=3 name="Mia Member" '
        self.assertEqual(log_events(self.log), [
            mia + "start",
            mia + 'error text="Can\'t open \\"CONFIG.DAT\\" file!" op=open file=CONFIG.DAT',
            mia + "end code=1 seconds=N",
        ])

    def test_a_log_that_cannot_be_written_changes_nothing_the_caller_sees(self):
        outputs = []
        for blocked in (False, True):
            if blocked:
                os.remove(self.log)
                os.mkdir(self.log)  # nothing can be appended there
            s = self.start_door("tallix", self.caller(1, "Mia Member", 3))
            self.assertEqual(s.wait_exit(), 0)
            outputs.append(s.raw_output())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(os.listdir(self.log), [])


if __name__ == "__main__":
    unittest.main()
