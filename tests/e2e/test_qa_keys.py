"""A caller's cursor keys at TALLIX's prompts: an ANSI terminal sends them as ESC "[" and a
letter, and none of those letters may count as an answer."""

import os
import unittest

from harness import DOWN, LEFT, RIGHT, UP, DoorTestCase
from test_tallix import App, TallixCase, snapshot, write_apps


class CursorKeysAtPrompts(TallixCase):
    def test_cursor_keys_neither_abstain_nor_answer(self):
        write_apps(self.doordir, [App("First", yes=1), App("Second")], yesneeded=3)
        before = snapshot(self.doordir)
        s = self.run_tallix()
        s.wait_for_text("Examine application")
        s.type(UP)                 # ends the pause; "[A" must not abstain at the ballot
        s.wait_for_text("Choice :")
        s.type(UP + LEFT + RIGHT + DOWN)
        screen = s.wait_for_text("Choice :")
        self.assertIn("Yea, Nay, Abstain", screen.text)
        self.assertNotIn("Handle    Second", screen.text)
        s.type("a")
        s.wait_for_text("Handle    Second")
        s.type(" ")
        s.wait_for_text("Choice :")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.doordir), before)


class CursorKeysOfTheLocalTerminal(DoorTestCase):
    def test_home_end_and_insert_move_in_a_field_and_type_nothing(self):
        board = self.make_board(nodes=1, users=("Sysop", "Ann"))
        nodedir, _ = board.make_node(1, callername="Ann", callerno=2, seclevel=10)
        os.makedirs(self.doordir, exist_ok=True)
        with open(os.path.join(self.doordir, "WELCOME.TXT"), "wb") as f:
            f.write(b"Welcome!\r\n\x01p")
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
            f.write(b"0\r\n3\r\n3\r\n10\r\n")
        s = self.start_door("formix", nodedir)
        s.wait_for_text("[Hit a key]")
        s.type(" ")
        s.wait_for_text("Are you a Sysop?")
        # Home, End and Insert as a Linux terminal sends them; Insert at the end does nothing.
        s.send_terminal_keys("ab\x1b[1~X\x1b[4~\x1b[2~c")
        screen = s.wait_for_text("Xbc")
        self.assertIn("City, St. Xbc ", screen.text)


if __name__ == "__main__":
    unittest.main()
