"""FORMIX on several nodes at once and FORMIX killed while it stores an application: the
voting files keep one record per application in each file and the count that matches."""

import os
import random
import signal
import time
import unittest

from harness import DoorTestCase
from votingcheck import first_count, invariant_faults, read_applications

ENTER = "\r"
HIT = "[Hit a key]"


class FormixUnderLoad(DoorTestCase):
    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.board = self.make_board(nodes=3, users=("Sysop",))
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
            f.write(b"0\r\n3\r\n3\r\n10\r\n")
        with open(os.path.join(self.doordir, "FINISH.TXT"), "wb") as f:
            f.write(b"Application stored.\r\n")

    def up_to_the_last_key(self, node, handle):
        """A FORMIX run on `node` filled in up to the pause before the application is stored."""
        nodedir, _ = self.board.make_node(node, callername=handle, callerno=10 + node, seclevel=10)
        s = self.start_door("formix", nodedir)
        s.wait_for(lambda sc: sc.cursor == (12, 3), what="the city field")
        s.type(ENTER.join([handle + " town"] + [""] * 15) + ENTER + "n")
        s.wait_for_text(HIT)
        return s

    def handles(self):
        return [a["handle"] for a in read_applications(self.doordir)]

    def test_appliers_on_two_nodes_at_once(self):
        expected = []
        for round_ in range(5):
            runs = [self.up_to_the_last_key(node, "Round %d node %d" % (round_, node))
                    for node in (1, 2)]
            for s in runs:
                s.type(" ")  # both store at about the same moment
            for s in runs:
                s.wait_for_text("Application stored.")
                self.assertEqual(s.wait_exit(), 0)
                s.close()
            expected += ["Round %d node %d" % (round_, node) for node in (1, 2)]
            self.assertEqual(invariant_faults(self.doordir), [])
            self.assertEqual(sorted(self.handles()), sorted(expected))
        apps = read_applications(self.doordir)
        self.assertEqual(first_count(self.doordir), 10)
        for app in apps:
            self.assertEqual((app["yesvotes"], app["novotes"], app["used"]), (0, 0, [0] * 5))

    def test_killed_while_storing_leaves_each_application_once_or_not_at_all(self):
        rng = random.Random(4)
        stored, maybe = [], []
        for i in range(12):
            handle = "Killed %d" % i
            s = self.up_to_the_last_key(1, handle)
            s.type(" ")
            time.sleep(rng.uniform(0, 0.012))
            try:
                os.kill(s.door_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # it had ended already
            code = s.wait_exit()
            (stored if code == 0 else maybe).append(handle)
            s.close()
        # The next run puts any unfinished store in order before its own.
        s = self.up_to_the_last_key(2, "After the kills")
        s.type(" ")
        s.wait_for_text("Application stored.")
        self.assertEqual(s.wait_exit(), 0)

        self.assertEqual(invariant_faults(self.doordir), [])
        handles = self.handles()
        self.assertEqual(handles[-1], "After the kills")
        for handle in stored:
            self.assertIn(handle, handles)
        for handle in handles[:-1]:
            self.assertIn(handle, stored + maybe)
        order = ["Killed %d" % i for i in range(12)]
        self.assertEqual(handles[:-1], [h for h in order if h in handles])
        self.assertEqual(first_count(self.doordir), len(handles))


if __name__ == "__main__":
    unittest.main()
