"""The application form is one layout for both doors: what an applicant typed into FORMIX
shows in TALLIX at the very same places, in the same frame."""

import os
import unittest

from harness import DoorTestCase

ENTER = "\r"
BOX = set("─│┌┐└┘├┤")


def settled(s, cursor, what):
    """The screen once the door waits for a key with the cursor there. The text is taken again
    after the cursor got there, so it holds everything written before the wait."""
    s.wait_for(lambda sc: sc.cursor == cursor, what=what)
    return s.screen()

# One answer per field, each as long as the field takes, so a value that landed one column off
# or was cut short shows in the comparison.
ANSWERS = ["Springfield, Illinois!", "217", "Guild of Many", "A" * 29, "B" * 29, "C" * 29,
           "D" * 29, "E" * 31, "F" * 31, "Amiga 3000 25M", "USR HST 14400", "Two 80M drives",
           "G" * 29, "H" * 29, "I" * 29, "J" * 29]
BOARD = ["The Pit of Doom BBS!", "217-555-0199 ext. 4", "14400/240", "Doom Guild",
         "NUP: ask the sysop"]


class SameFormInBothDoors(DoorTestCase):
    def setUp(self):
        super().setUp()
        os.environ.pop("QTRXNODE", None)
        self.board = self.make_board(nodes=2, users=("Sysop",))
        with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
            f.write(b"0\r\n3\r\n3\r\n10\r\n")

    def apply(self, sysop):
        nodedir, _ = self.board.make_node(1, callername="Ann Applicant", callerno=7, seclevel=10)
        s = self.start_door("formix", nodedir)
        settled(s, (12, 3), "the city field")
        s.type(ENTER.join(ANSWERS) + ENTER)
        settled(s, (57, 14), "the sysop question")
        if sysop:
            s.type("y")
            settled(s, (53, 14), "the board name")
            s.type(ENTER.join(BOARD) + ENTER)
        else:
            s.type("n")
        screen = s.wait_for_text("[Hit a key]")
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)
        return screen

    def shown_in_tallix(self):
        nodedir, _ = self.board.make_node(2, callername="Sysop", callerno=1, seclevel=99)
        s = self.start_door("tallix", nodedir)
        screen = s.wait_for_text("Examine application")
        s.hangup()
        s.wait_exit()
        return screen

    def test_values_sit_at_the_same_places_in_both_doors(self):
        for sysop in (False, True):
            with self.subTest(sysop=sysop):
                formix = self.apply(sysop)
                tallix = self.shown_in_tallix()
                for row in range(1, 20):
                    left_f, left_t = formix.lines[row][:36], tallix.lines[row][:36]
                    self.assertEqual(left_f, left_t, row)
                    if row == 14 and not sysop:
                        # FORMIX keeps its question and the answer beside the plain frame.
                        self.assertEqual(formix.lines[row][36:], "    Are you a Sysop? No")
                        self.assertEqual(tallix.lines[row][36:], "")
                    else:
                        self.assertEqual(formix.lines[row][36:], tallix.lines[row][36:], row)
                    line = tallix.lines[row].ljust(80)
                    self.assertIn(line[0], BOX, row)
                    self.assertIn(line[35], BOX, row)
                    if row <= 12 or sysop:
                        self.assertIn(line[39], BOX, row)
                        self.assertIn(line[74], BOX, row)
                    else:
                        self.assertEqual(line[36:].strip(), "", row)
                for value in ANSWERS + (BOARD if sysop else []):
                    self.assertIsNotNone(tallix.find(value), value)
                self.assertEqual(tallix.find("Ann Applicant"), (2, 12))
                # Next round starts from an empty list again.
                for name in ("USERVOTE.DAT", "WHOVOTED.DAT", "COMMENTS.DAT"):
                    os.remove(os.path.join(self.doordir, name))
                with open(os.path.join(self.doordir, "CONFIG.DAT"), "wb") as f:
                    f.write(b"0\r\n3\r\n3\r\n10\r\n")


if __name__ == "__main__":
    unittest.main()
