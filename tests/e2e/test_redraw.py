"""Form screens stay whole: after a Ctrl-U or Ctrl-P dialogue TALLIX's application and FORMIX's
form are drawn again as they were, with the field being edited and its cursor, once the caller
has read the dialogue at a pause; erasing in a field stops at the field's end."""

import os
import unittest

from test_formix import ANSWERS, FormixCase, HIT, read_apps, settled, write_apps as formix_apps
from test_tallix import App, TallixCase, write_apps

ROWS = range(0, 23)
ENTER, CTRL_P, CTRL_U = "\r", "\x10", "\x15"
LEFT = "\x1b[D"
INSERT = "\x1f"  # Ctrl-_, the kit's Insert key


def cells(screen, rows=ROWS, cols=range(0, 80)):
    """Every cell of the rows as (character, PC attribute), so colours count as much as text."""
    return [[(screen.cell(r, c).char, screen.attr(r, c)) for c in cols] for r in rows]


def through_dialogue(s, shown):
    """Answers the pause that holds the dialogue's screen, once it shows `shown`: the redraw
    clears the screen, so the caller must be able to read the node list first."""
    s.wait_for(lambda sc: shown in sc.text and HIT in sc.line(sc.cursor[1]),
               what="the dialogue held by a pause")
    s.type(" ")


def wait_redrawn(s, before, what):
    """The screen once it is cell for cell the one before the dialogue, cursor included."""
    s.wait_for(lambda sc: sc.cursor == before.cursor and cells(sc) == cells(before), what=what)
    return s.screen()


class TallixApplication(TallixCase):
    def test_ctrl_u_at_the_application_pause_draws_the_application_again(self):
        app = App("Ozzie Park", city="Halvermund, WA", areacode="302", group="Tidenet",
                  userref1="Ted Ronson", boardref2="Salt Flats 302-555-0111",
                  wherefrom="A board list", howoften="Every evening", computer="386DX/33",
                  modem="USR 14.4", games1="Trade Lanes", utils2="QuickView", issysop=1,
                  bbsname="Harbor Lights", bbsinfo="NUP: lamp")
        write_apps(self.doordir, [app])
        self.board.door_started(2, callerno=1)
        s = self.run_tallix()
        s.wait_for_text("Examine application")
        before = settled_at_pause(s)
        for key, shown in ((CTRL_U, "Node  2:"), (CTRL_P + "q", "or Quit [")):
            with self.subTest(key=key):
                s.type(key)
                through_dialogue(s, shown)
                after = wait_redrawn(s, before, "the application drawn again")
                for value in ("Ozzie Park", "Halvermund, WA", "(302)", "Tidenet", "Ted Ronson",
                              "Salt Flats 302-555-0111", "A board list", "Every evening",
                              "386DX/33", "USR 14.4", "Trade Lanes", "QuickView",
                              "Harbor Lights", "NUP: lamp"):
                    self.assertIn(value, after.text)
                self.assertEqual(after.text.count("Examine application"), 1)
        s.type(" ")
        s.wait_for_text("Choice :")


def settled_at_pause(s):
    """The application screen once its pause waits at row 23 (0-based 22)."""
    s.wait_for(lambda sc: HIT in sc.text and sc.cursor[1] == 22, what="the pause")
    return s.screen()


class FormixForm(FormixCase):
    def setUp(self):
        super().setUp()
        formix_apps(self.doordir, [])

    def test_ctrl_u_in_the_middle_of_a_field_draws_the_form_and_the_field_again(self):
        self.board.door_started(2, callerno=1)
        s = self.run_formix()
        settled(s, (12, 3), "the city field")
        s.type("Springfield, IL" + ENTER + "217" + ENTER + "The Gu")
        before = settled(s, (26, 5), "half the group field")
        s.type(CTRL_U)
        through_dialogue(s, "Node  2:")
        after = wait_redrawn(s, before, "the form drawn again")
        self.assertIn("City, St. Springfield, IL", after.text)
        self.assertEqual(after.attr_of("The Gu"), 0x1F)   # still typed on the bar
        # A message to node 2 is typed with the line editor inside this field's edit.
        s.type(CTRL_P + "2")
        s.type("Hi there" + ENTER)
        through_dialogue(s, "Message:")
        wait_redrawn(s, before, "the form drawn again after the message")
        with open(self.board.node_msg_path(2), "rb") as f:
            self.assertIn(b"Hi there", f.read())
        # Typing goes on where it stopped; the screen is the one a caller without the
        # dialogue would have.
        s.type("ild" + ENTER)
        settled(s, (5, 8), "the first user reference")
        s.hangup()

    def test_ctrl_u_after_the_sysop_answer_and_with_insert_mode_on(self):
        s = self.run_formix()
        settled(s, (12, 3), "the city field")
        self.fill(s)
        s.type("y" + "Harbor Lights" + ENTER + "302555" + LEFT + LEFT + INSERT)
        before = settled(s, (57, 15), "the phone field with the cursor moved back")
        self.assertEqual(before.cell(15, 79).char, "\u2591")  # the insert mark
        s.type(CTRL_U)
        through_dialogue(s, "Node ")
        after = wait_redrawn(s, before, "the form with the board box drawn again")
        self.assertIn("BBS Name     Harbor Lights", after.text)
        self.assertNotIn("Are you a Sysop?", after.text)
        s.type("-" + ENTER)
        settled(s, (53, 16), "the speed field")
        s.type(ENTER * 3)
        s.wait_for_text(HIT)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(read_apps(self.doordir)[0]["bbsphone"], "3025-55")

    def test_enter_in_insert_mode_leaves_the_box_to_the_right(self):
        s = self.run_formix()
        before = settled(s, (12, 3), "the city field")
        s.type("Springfeld" + LEFT * 3 + INSERT + "i")
        s.wait_for_text("Springfield")
        s.type(ENTER)
        after = settled(s, (21, 4), "the area code field")
        right = range(36, 80)
        self.assertEqual(cells(after, range(1, 13), right), cells(before, range(1, 13), right))
        self.assertEqual(after.cell(3, 79).char, " ")          # the insert mark is gone
        self.assertEqual(after.line(3)[:36], "\u2502 City, St. Springfield".ljust(35) + "\u2502")
        s.hangup()


if __name__ == "__main__":
    unittest.main()
