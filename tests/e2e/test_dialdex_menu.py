"""Dialdex end to end: start-up, the drop file, the main menu and the ways out."""

import os
import signal
import subprocess
import time
import unittest

from dialdexlistfiles import read_boards
from harness import CTRL_C, ENTER, Board, DoorTestCase

BANNER = (b"\x1b[0m\r\n\r\n\x0cDialdex - v1.2\r\n  written by Dorian Kell (The Lamplit)\r\n\r\n"
          b"Loading files, please wait...\r\n")
DEFAULT_COLORS = (b"  9  0\r\n  1  0\r\n 13  0\r\n  5  0\r\n  5  0\r\n  0  7\r\n"
                  b"  8  7\r\n 10  0\r\n  2  0\r\n140  0\r\n 15  1\r\n  7  0\r\n")
BUILTIN_BOARD = [
    "3025550198", "Gray Harbor BBS - 2 lines - Halvermund", "14400", "v32bis", "The Lamplit",
    "T", "Gray Harbor", "130", "2",
    "Excellent multi-node Halvermund BBS...  Offers chatting with",
    "other users, many files, good online games, and active",
    "message bases.  Member of Tidenet and K.V.Net.",
    "T", "3025550198", "14400", "Zoom 14.4 - v32bis", "T", "3025550177", "2400",
    "Hayes Compatible", "F",
]
OTHER_BOARD = ["2125550111", "Other BBS", "2400", "v22", "Someone Else", "F"]
TWO_BOARDS = ("\r\n".join(BUILTIN_BOARD + ["T"] + OTHER_BOARD + ["F"]) + "\r\n").encode()
SORTED_TWO_BOARDS = ("\r\n".join(OTHER_BOARD + ["T"] + BUILTIN_BOARD + ["F"]) + "\r\n").encode()

MENU = "Command\u00bb"
REFUSAL = ("  Sorry, this program requires ANSI Graphics support.  Later versions may have",
           "mono or ascii support.")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class DialdexCase(DoorTestCase):
    def node(self, **fields):
        """A node directory of a board of its own, with XTRN.DAT and nothing else."""
        self.boards = getattr(self, "boards", 0) + 1
        root = os.path.join(self.tmp, "B%d" % self.boards)
        os.makedirs(root)
        nodedir, _ = Board(root).make_node(1, **fields)
        return nodedir

    def at_menu(self, nodedir):
        s = self.start_door("dialdex", nodedir)
        s.wait_for_text(MENU)
        return s

    def quit(self, s):
        s.type("q")
        s.wait_for_text("Are you sure you wish to exit?")
        s.type("y")
        self.assertEqual(s.wait_exit(), 0)


class StartUp(DialdexCase):
    def test_banner_colours_and_a_quit_that_changes_nothing(self):
        nodedir = self.node(boardname="Gray Harbor", opname="The Lamplit")
        s = self.at_menu(nodedir)
        raw = s.raw_output()
        self.assertTrue(raw.startswith(BANNER + b"\x1b[0;34;40mAll done!\x1b[2J\x1b[H\r\n"), raw[:200])
        self.assertEqual(read(os.path.join(nodedir, "COLORS.DAT")), DEFAULT_COLORS)
        board_file = read(os.path.join(nodedir, "DIALDEX.DAT"))
        screen = s.screen()
        self.assertEqual(screen.attr_of("Dial Dex"), 0x09)
        self.assertEqual(screen.attr_of("Command"), 0x01)
        self.quit(s)
        text = s.text()
        self.assertIn("Be sure to thank The Lamplit for installing this Dial Dex.", text)
        self.assertIn("Returning to Gray Harbor...", text)
        self.assertNotIn("Updating data files...", text)
        self.assertTrue(s.raw_output().endswith(b"\x1b[0m\r\n\r\n"))
        self.assertTrue(s.status()["termios_restored"])
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), board_file)

    def test_missing_drop_file(self):
        # The colours come first, so COLORS.DAT is made even though the run ends at once.
        empty = os.path.join(self.tmp, "EMPTY")
        os.makedirs(empty)
        s = self.start_door("dialdex", cwd=empty)
        screen = s.wait_for_text("Warn your sysop that XTRN.DAT can't be found...")
        self.assertEqual(screen.attr_of("Dialdex Error..."), 0x8C)
        self.assertIn(b"Dialdex Error...\x07\r\n", s.raw_output())
        self.assertEqual(s.wait_exit(), 1)
        self.assertEqual(read(os.path.join(empty, "COLORS.DAT")), DEFAULT_COLORS)
        self.assertEqual(sorted(os.listdir(empty)), ["COLORS.DAT", "DOORS.LOG"])

    def test_terminal_without_ansi_is_refused(self):
        for terminal in ("YES", "Mono"):
            with self.subTest(terminal=terminal):
                nodedir = self.node(terminal=terminal, boardname="Gray Harbor")
                s = self.start_door("dialdex", nodedir)
                screen = s.wait_for_text("Returning to Gray Harbor...")
                for line in REFUSAL:
                    self.assertIn(line, screen.lines)
                self.assertEqual(s.wait_exit(), 0)
                self.assertFalse(os.path.exists(os.path.join(nodedir, "DIALDEX.DAT")))
                self.assertNotIn(b"\x1b[0;", s.raw_output())  # no colour before the check
                s.close()

    def test_names_are_cut_at_39_characters_and_at_a_tab(self):
        cases = (("N" * 45, "N" * 39), ("Ann Reader\tlocal caller", "Ann Reader"))
        for line1, shown in cases:
            with self.subTest(line1=line1):
                s = self.at_menu(self.node(callername=line1, opname="Sysop\t(on holiday)"))
                s.type("@")
                screen = s.wait_for_text("User Name:")
                self.assertIn(" User Name:  " + shown, screen.lines)
                self.assertIn(" Sysop Name:  Sysop", screen.lines)
                self.quit(s)
                s.close()

    def test_level_is_read_modulo_256(self):
        # 300 is 44: too low to delete another caller's board; 345 is 89: high enough.
        for level, answer in ((300, "You didn't create that entry."), (345, "ARE YOU SURE?")):
            with self.subTest(level=level):
                nodedir = self.node(seclevel=level)
                write(os.path.join(nodedir, "DIALDEX.DAT"), TWO_BOARDS)
                s = self.at_menu(nodedir)
                s.type("d")
                s.wait_for_text("Are you sure you want to delete a board?")
                s.type("y")
                s.wait_for_text("Enter the phone number of the board you wish to remove:")
                s.type("2125550111\r")
                s.wait_for_text(answer)
                if level == 345:
                    s.type("n")
                    s.wait_for_text(MENU)
                self.quit(s)
                self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), TWO_BOARDS)
                s.close()

    def test_damaged_colours_end_with_the_error_number(self):
        for content, code, why in ((None, 5, "access denied"),
                                   (b"9 0\r\nblue 0\r\n", 106, "invalid numeric format")):
            with self.subTest(code=code):
                nodedir = self.node()
                path = os.path.join(nodedir, "COLORS.DAT")
                if content is None:
                    os.makedirs(path)
                else:
                    write(path, content)
                s = self.start_door("dialdex", nodedir)
                self.assertEqual(s.wait_exit(), code)
                line = "Dialdex Error %d (%s) on COLORS.DAT - warn your sysop!" % (code, why)
                self.assertTrue(s.raw_output().startswith(BANNER))
                self.assertTrue(s.raw_output().endswith(b"\x1b[0m"))
                self.assertIn(line, s.screen().lines)
                self.assertFalse(os.path.exists(os.path.join(nodedir, "DIALDEX.DAT")))
                s.close()

    def test_heap_exhaustion_ends_with_203(self):
        program = self.require("dialdex")
        with open(program, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("the address sanitizer needs more address space than the limit")
        nodedir = self.node()
        rows = []
        for i in range(400000):
            rows += ["%010d" % i, "N" * 50, "2400", "v32", "Someone", "F"]
            rows.append("T" if i < 399999 else "F")
        write(os.path.join(nodedir, "DIALDEX.DAT"), ("\r\n".join(rows) + "\r\n").encode())
        s = self.start(["/bin/sh", "-c", "ulimit -v 40000 && exec " + program], cwd=nodedir)
        self.assertEqual(s.wait_exit(timeout=30), 203)
        self.assertTrue(s.raw_output().startswith(BANNER))


class MainMenu(DialdexCase):
    def test_keys_in_either_case_and_silent_others(self):
        s = self.at_menu(self.node())
        before = s.raw_output()
        s.type(b"x1z\x1b[C" + ENTER + b" ")
        time.sleep(0.5)
        self.assertEqual(s.raw_output(), before)
        s.type("l")
        screen = s.wait_for_text("302-555-0198")
        self.assertIn("Dial Dex", screen.line(0))
        s.type("?")
        s.wait_for_text("This help")
        s.type("Q" + "\r")
        s.wait_for_output(b"\x1b[0;1;34;40mNo\x1b[0;34;40m\r\n\r\n\x1b[0;1;34;40mDial Dex")
        s.type("Q")
        s.wait_for_text("Are you sure you wish to exit?")
        s.type("Y")
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn(b"\x1b[0;1;34;40mYes\x1b[0;34;40m\r\n\r\nBe sure to thank", s.raw_output())

    def sorted_run(self):
        """A run that has sorted the two-board list by number and is back at the menu."""
        nodedir = self.node()
        write(os.path.join(nodedir, "DIALDEX.DAT"), TWO_BOARDS)
        s = self.at_menu(nodedir)
        s.type("s")
        s.wait_for_text("Forward")
        s.type("f")
        s.wait_for_text("Speed")
        s.type("a")
        s.wait_for_text("Done!")
        s.wait_for_output(("Done!").encode() + b"\x1b[0;34;40m\r\n\r\n")
        return s, os.path.join(nodedir, "DIALDEX.DAT")

    def test_ctrl_c_and_sigint_end_with_255_and_save_what_was_confirmed(self):
        for end in ("key", "typed ahead", "sigint"):
            with self.subTest(end=end):
                s, path = self.sorted_run()
                if end == "key":
                    s.type(CTRL_C)
                elif end == "typed ahead":
                    s.type(b"?" + CTRL_C)
                else:
                    os.kill(s.door_pid, signal.SIGINT)
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.status()["termios_restored"])
                self.assertNotEqual(read(path), TWO_BOARDS)
                self.assertEqual([b["phone"] for b in read_boards(read(path))],
                                 sorted(b["phone"] for b in read_boards(TWO_BOARDS)))
                s.close()

    def test_a_board_added_before_ctrl_c_and_one_before_going_idle_are_both_kept(self):
        nodedir = self.node()
        path = os.path.join(nodedir, "DIALDEX.DAT")
        for n, end in ((1, "ctrl-c"), (2, "idle")):
            s = self.start_door("dialdex", nodedir, env={"DOORS_IDLELIMIT": "3"})
            s.wait_for_text(MENU)
            s.type("ay555000000%d\rBoard %d\r9600\rv32\rny" % (n, n))
            s.wait_for_text("Board %d" % n)
            s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu again")
            began = time.monotonic()
            if end == "ctrl-c":
                s.type(CTRL_C)
                self.assertEqual(s.wait_exit(), 255)
            else:
                s.wait_for_text("Inactive too long.", timeout=10)
                self.assertEqual(s.wait_exit(), 0)
                self.assertGreater(time.monotonic() - began, 2.5)
                self.assertIn(b"\a" * 5, s.raw_output())
            s.close()
        names = [b["name"] for b in read_boards(read(path))]
        self.assertEqual(names[-2:], ["Board 1", "Board 2"])

    def test_hangup_and_sigterm_save_what_was_confirmed(self):
        for end in ("hangup", "sigterm"):
            with self.subTest(end=end):
                s, path = self.sorted_run()
                if end == "hangup":
                    s.hangup()
                else:
                    os.kill(s.door_pid, signal.SIGTERM)
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(read(path), SORTED_TWO_BOARDS)
                s.close()

    def test_end_of_input_saves_what_was_confirmed(self):
        # A pipe that closes after the keys: no terminal, no signal, just the end of input.
        nodedir = self.node()
        path = os.path.join(nodedir, "DIALDEX.DAT")
        write(path, TWO_BOARDS)
        run = subprocess.run([self.require("dialdex")], cwd=nodedir, input=b"sfa",
                             stdout=subprocess.PIPE, timeout=20)
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.endswith(b"Done!\x1b[0;34;40m\r\n\r\n\x1b[0;1;34;40mDial Dex"
                                            b"\x1b[0;34;40m - \x1b[0;1;34;40mMain Menu\x1b[0;34;40m"
                                            b"\r\nCommand\xaf \x1b[0m"))
        self.assertEqual(read(path), SORTED_TWO_BOARDS)

    def test_confirmed_quit_after_a_change_saves(self):
        s, path = self.sorted_run()
        self.quit(s)
        self.assertIn("Updating data files...", s.text())
        self.assertEqual(read(path), SORTED_TWO_BOARDS)


if __name__ == "__main__":
    unittest.main()
