"""TALLIX and FORMIX started by a host with a long node directory, as boards on Linux have them."""

import os
import time
import unittest

from harness import Board, DoorTestCase

# The kit keeps the node directory in a field of 255 characters.
NODEPATH_WIDTH = 255


class LongNodeDirectory(DoorTestCase):
    def deep_board(self, depth):
        """A board whose node directory, given as an absolute path, is `depth` characters or more."""
        root = self.tmp
        while len(os.path.join(root, "NODE1/")) < depth:
            root = os.path.join(root, "bbs-nodes-dir")
        os.makedirs(root, exist_ok=True)
        board = Board(root, nodes=1, users=("Sysop", "Ann"))
        nodedir, _ = board.make_node(1, callername="Ann Long", callerno=2, seclevel=50)
        return os.path.abspath(nodedir).rstrip("/") + "/"

    def test_a_long_absolute_node_directory_is_used_whole(self):
        nodedir = self.deep_board(200)
        self.assertLess(len(nodedir), NODEPATH_WIDTH)
        os.makedirs(self.doordir, exist_ok=True)
        with open(os.path.join(self.doordir, "WELCOME.TXT"), "wb") as f:
            f.write(b"Welcome!\r\n")
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
            f.write(b"0\r\n3\r\n3\r\n10\r\n")
        s = self.start([self.require("formix"), nodedir], cwd=self.doordir)
        screen = s.wait_for_text("Handle")
        self.assertIn("Handle    Ann Long", screen.text)

    def test_a_node_directory_that_does_not_fit_is_refused(self):
        nodedir = self.deep_board(NODEPATH_WIDTH + 40)
        os.makedirs(self.doordir, exist_ok=True)
        for door, name in (("tallix", "TALLIX"), ("formix", "FORMIX")):
            with self.subTest(door=door):
                s = self.start([self.require(door), nodedir], cwd=self.doordir)
                text = "Node directory too long. Usage: %s <Node Directory>" % name
                screen = s.wait_for_text("Usage: " + name)
                self.assertEqual(screen.lines[0], text)
                time.sleep(0.3)
                self.assertTrue(s.running(), "ended before the key")
                s.type("x")
                self.assertEqual(s.wait_exit(), 1)
                self.assertEqual(s.raw_output(),
                                 text.encode() + b"\r\r\nPress any key to exit.\r\r\n")


if __name__ == "__main__":
    unittest.main()
