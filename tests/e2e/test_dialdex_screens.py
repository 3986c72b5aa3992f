"""Dialdex's help, system information and time screens, end to end."""

import os
import re
import unittest

from harness import CTRL_T, Board, DoorTestCase

MENU = "Command\u00bb"
RULE22 = "\u2500" * 22
RULE79 = "\u2500" * 79


class Screens(DoorTestCase):
    def node(self, **fields):
        self.boards = getattr(self, "boards", 0) + 1
        root = os.path.join(self.tmp, "B%d" % self.boards)
        os.makedirs(root)
        nodedir, _ = Board(root).make_node(1, **fields)
        return nodedir

    def after_menu(self, screen, first):
        """The screen's lines from the one holding `first` on."""
        row, _ = screen.find(first)
        return screen.lines[row:]

    def test_help_lists_seven_commands(self):
        s = self.start_door("dialdex", self.node())
        s.wait_for_text(MENU)
        s.type("?")
        screen = s.wait_for_text(RULE22 + "\n\nDial Dex - Main Menu")
        self.assertEqual(self.after_menu(screen, "HELP!")[:13], [
            "Command\u00bb HELP!", "", "Dialdex Main Menu Help", RULE22,
            " L - List all BBSs", " V - View a BBS", " A - Add a BBS", " D - Delete a BBS",
            " S - Sort list", " Q - Quit", " ? - This help", RULE22, "",
        ])
        self.assertEqual(screen.attr_of("HELP!"), 0x09)
        row, col = screen.find(" L - List")
        self.assertEqual(screen.attr(row, col + 1), 0x09)
        self.assertEqual(screen.attr(row, col + 3), 0x01)

    def test_system_information_shows_this_machine(self):
        nodedir = self.node(callername="Ann Reader", boardname="Gray Harbor", opname="The Lamplit")
        s = self.start_door("dialdex", nodedir)
        s.wait_for_text(MENU)
        s.type("@")
        screen = s.wait_for_text("(The Lamplit)")
        lines = self.after_menu(screen, "System Information")
        release = re.match(r"(\d+)\.(\d+)", os.uname().release)
        vfs = os.statvfs(nodedir)
        self.assertEqual(lines[0], "Command\u00bb System Information")
        self.assertEqual(lines[2:4], ["Dialdex System information", RULE79])
        self.assertRegex(lines[4], r"^ Total Memory Free:  [1-9]\d*$")
        self.assertRegex(lines[5], r"^ Largest available block:  [1-9]\d*$")
        self.assertEqual(lines[6], " DOS Version %d.%d active." % (int(release[1]), int(release[2])))
        self.assertEqual(lines[7], " Total drive space:  %d bytes." % (vfs.f_blocks * vfs.f_frsize))
        free = int(re.match(r"^ Total free space:  (\d+) bytes\.$", lines[8])[1])
        self.assertLess(abs(free - vfs.f_bavail * vfs.f_frsize), 1 << 30)
        self.assertEqual(lines[9:16], [
            " BBS Name:  Gray Harbor", " Sysop Name:  The Lamplit", " User Name:  Ann Reader",
            RULE79, " Dialdex - version 1.2", " written by Dorian Kell (The Lamplit)", RULE79])
        self.assertEqual(screen.attr_of("Gray Harbor"), 0x09)

    def test_time_screen_on_a_fixed_clock(self):
        driver = self.require("dialdex_at")
        cases = (
            ((2026, 12, 21, 0, 7, 1), "12:07 am", "Monday, December 21, 2026."),
            ((2026, 12, 22, 12, 30, 2), "12:30 pm", "Tuesday, December 22, 2026."),
            ((2027, 1, 2, 23, 59, 6), "11:59 pm", "Saturday, January 2, 2027."),
            ((2027, 1, 3, 9, 0, 0), "9:00 am", "Sunday, January 3, 2027."),
        )
        for clock, shown, date in cases:
            with self.subTest(shown=shown):
                nodedir = self.node(boardname="Gray Harbor")
                s = self.start([driver] + [str(v) for v in clock], cwd=nodedir)
                s.wait_for_text(MENU)
                s.type(CTRL_T)
                screen = s.wait_for_text("  on ")
                self.assertEqual(self.after_menu(screen, "Display Time Information")[:5], [
                    "Command\u00bb Display Time Information", "",
                    "Gray Harbor says the following:", "  The time is " + shown, "  on " + date])
                hour = shown.split(":")[0]
                self.assertIn(("  The time is \x1b[0;1;34;40m%s\x1b[0;34;40m:\x1b[0;1;34;40m%s"
                               % (hour, shown.split(":")[1])).encode(), s.raw_output())
                s.close()


if __name__ == "__main__":
    unittest.main()
