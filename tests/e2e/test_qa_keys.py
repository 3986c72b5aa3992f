"""A caller's cursor keys at TALLIX's prompts: an ANSI terminal sends them as ESC "[" and a
letter, and none of those letters may count as an answer."""

import unittest

from harness import DOWN, LEFT, RIGHT, UP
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


if __name__ == "__main__":
    unittest.main()
