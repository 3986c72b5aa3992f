"""TALLIX when the count cannot be written after a decision: the caller is told, the next run
completes the change."""

import os
import unittest

from test_tallix import App, TallixCase, file_sizes, read_apps, read_config, write_apps


class CountNotWritten(TallixCase):
    def test_a_decision_whose_count_cannot_be_written_is_reported_and_completed_later(self):
        write_apps(self.doordir, [App("Last", yes=2)], yesneeded=3)
        config = os.path.join(self.doordir, "CONFIG.DAT")
        with open(config, "rb") as f:
            saved = f.read()
        s = self.run_tallix()
        self.through_form(s, "Last")
        os.unlink(config)          # the sysop takes CONFIG.DAT away while the caller votes
        s.type("y")
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn('Can\'t open "CONFIG.DAT" file!', screen.text)
        self.assertIn("Please leave the Sysop a feedback about the above error!", screen.text)
        self.assertTrue(s.running())
        s.type(" ")
        self.assertEqual(s.wait_exit(), 2)  # not a run that went well
        # The decision stands: the sysop was told and the application left the record files.
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertIn(b"Last has been voted in!", f.read())
        self.assertEqual(file_sizes(self.doordir), [0, 0, 0])

        with open(config, "wb") as f:
            f.write(saved)
        s = self.run_tallix()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(read_config(self.doordir), [0, 3, 3, 10])



class CountChangedOnAnotherNode(TallixCase):
    """The comment question follows the count on file when the caller votes, not the one on the
    caller's screen, which another node may have changed meanwhile."""

    def test_count_lowered_elsewhere_still_asks_for_the_comment(self):
        write_apps(self.doordir, [App("Ted", yes=2)], yesneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Ted")                           # the ballot shows Yes : 2
        write_apps(self.doordir, [App("Ted", yes=0)], yesneeded=3)   # a sysop set it to 0
        s.type("y")
        s.wait_for_text("Do you wish to leave a comment (Y/n)?")
        s.type("y" + "still a yes\r")
        self.assertEqual(s.wait_exit(), 0)
        [app] = read_apps(self.doordir)
        self.assertEqual(app["yesvotes"], 1)
        self.assertEqual(app["yes"], [(2, "Ann")])
        self.assertEqual(app["comments"], [("still a yes", "Ann")])

    def test_count_raised_elsewhere_decides_without_asking(self):
        write_apps(self.doordir, [App("Ted", yes=1)], yesneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Ted")                           # the ballot shows Yes : 1
        write_apps(self.doordir, [App("Ted", yes=2)], yesneeded=3)   # another member voted
        s.type("y")
        self.assertEqual(s.wait_exit(), 0)
        self.assertNotIn("leave a comment", s.text())
        self.assertEqual(file_sizes(self.doordir), [0, 0, 0])
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertIn(b"Votes : Yes - 3, No - 0", f.read())


class SameMemberOnTwoNodes(TallixCase):
    """A member on line at two nodes reaches the same ballot on both: only one vote counts."""

    def test_the_second_vote_is_not_counted(self):
        write_apps(self.doordir, [App("Ted", yes=0)], yesneeded=3)
        s = self.run_tallix()
        self.through_form(s, "Ted")
        # Meanwhile the same member (user 2, Ann) voted yes on the other node.
        write_apps(self.doordir, [App("Ted", yes=1, yesvoters=[(2, "Ann")])], yesneeded=3)
        s.type("y")
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn("You have voted on this application on another node", screen.text)
        self.assertNotIn("leave a comment", screen.text)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)
        [app] = read_apps(self.doordir)
        self.assertEqual(app["yesvotes"], 1)
        self.assertEqual(app["yes"], [(2, "Ann")])


if __name__ == "__main__":
    unittest.main()
