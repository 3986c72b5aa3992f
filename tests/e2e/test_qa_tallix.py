"""TALLIX when the count cannot be written after a decision: the caller is told, the next run
completes the change."""

import os
import unittest

from test_tallix import App, TallixCase, file_sizes, read_config, write_apps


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
        self.assertEqual(s.wait_exit(), 0)
        # The decision stands: the sysop was told and the application left the record files.
        with open(self.board.user_msg_path(1), "rb") as f:
            self.assertIn(b"Last has been voted in!", f.read())
        self.assertEqual(file_sizes(self.doordir), [0, 0, 0])

        with open(config, "wb") as f:
            f.write(saved)
        s = self.run_tallix()
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(read_config(self.doordir), [0, 3, 3, 10])


if __name__ == "__main__":
    unittest.main()
