"""However a door ends, the caller's terminal is left as it was found: normal colours, the
terminal's own mode, and Ctrl-\\ typed while a door starts ends nothing."""

import os
import signal
import time
import unittest

from harness import DoorTestCase, PtyProcess, patience
import test_tallix as tallix


class WaysOut(DoorTestCase):
    def tallix_at_form(self):
        tallix.write_apps(self.doordir, [tallix.App("Yan")], yesneeded=3, noneeded=3)
        nodedir, _ = self.make_board(nodes=1).make_node(1, callername="Ann", callerno=2,
                                                         seclevel=50)
        p = PtyProcess([self.require("tallix"), nodedir + "/"], cwd=self.doordir)
        self.addCleanup(p.close)
        p.read_until(b"[Hit a key]")
        return p

    def test_sigterm_and_hangup_leave_normal_colours(self):
        # The pause prompt is bright red: a door ended there must not leave it so.
        p = self.tallix_at_form()
        os.kill(p.pid, signal.SIGTERM)
        self.assertEqual(p.wait(10), 0)
        p.read_for(0.3)   # what was written before the end and not read yet
        self.assertTrue(bytes(p.output).endswith(b"\x1b[0m"), bytes(p.output)[-40:])

    def test_dialdex_ctrl_c_leaves_normal_colours(self):
        nodedir, _ = self.make_board(nodes=1).make_node(1)
        p = PtyProcess([self.require("dialdex")], cwd=nodedir)
        self.addCleanup(p.close)
        p.read_until("Command\u00bb".encode("cp437"))
        p.write(b"\x03")
        self.assertEqual(p.wait(10), 255)
        p.read_for(0.3)
        self.assertTrue(bytes(p.output).endswith(b"\x1b[0m"), bytes(p.output)[-40:])

    def test_a_terminal_nobody_reads_ends_the_door_at_the_idle_limit(self):
        # A host that stops reading the door's terminal (its own caller stopped reading): the
        # door's writes wait, that waiting is idle time, and at the limit it ends as at a
        # hangup, with the board the caller added saved.
        nodedir, _ = self.make_board(nodes=1).make_node(1)
        p = PtyProcess([self.require("dialdex")], cwd=nodedir,
                       env=dict(os.environ, DOORS_IDLELIMIT="3"))
        self.addCleanup(p.close)
        menu = "Command\u00bb".encode("cp437")
        p.read_until(menu)
        p.write(b"ay5551234567\rUnread BBS\r9600\rv32\rny")
        p.read_until(menu, start=p.read_until(b"Unread BBS"))
        # Help screens, typed for as long as the door takes keys: far more than the terminal
        # holds, and never read.
        os.set_blocking(p.fd, False)
        began = time.monotonic()
        while p.running() and time.monotonic() - began < 3 + patience(5):
            try:
                p.write(b"?" * 1000)
            except BlockingIOError:
                time.sleep(0.05)
        self.assertEqual(p.wait(1), 0)
        self.assertLess(time.monotonic() - began, 3 + patience(5))
        p.read_for(0.5)
        self.assertFalse(b"Inactive too long." in p.output, "the screens never filled it")
        with open(os.path.join(nodedir, "DIALDEX.DAT"), "rb") as f:
            self.assertIn(b"5551234567\r\nUnread BBS\r\n", f.read())

    @staticmethod
    def ignores_quit(pid):
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigIgn:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGQUIT - 1)))
        return False

    def test_quit_key_before_raw_mode_ends_nothing(self):
        # TALLIX without a node directory waits for a key at its usage line. SIGQUIT (the
        # terminal's Ctrl-\ before the door has its keys) is ignored before the door writes
        # anything, and then arrives again and again.
        door = self.require("tallix")
        p = PtyProcess([door], cwd=self.tmp)
        self.addCleanup(p.close)
        end = time.monotonic() + 5
        while not self.ignores_quit(p.pid):
            self.assertLess(time.monotonic(), end, "SIGQUIT is never ignored")
        for _ in range(20):
            try:
                os.kill(p.pid, signal.SIGQUIT)
            except ProcessLookupError:
                break
            time.sleep(0.005)
        p.read_until(b"Usage")
        p.write(b"\x1c")      # Ctrl-\ in raw mode is just a key: the usage line takes it
        self.assertEqual(p.wait(10), 1)
        self.assertFalse([n for n in os.listdir(self.tmp) if n.startswith("core")])


if __name__ == "__main__":
    unittest.main()
