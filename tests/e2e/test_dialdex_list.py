"""Dialdex end to end: DIALDEX.DAT as it is created, read and written back, and the L and V
commands on it."""

import os
import shutil
import unittest

from dialdexlistfiles import (BUILTIN, MENU, DialdexListCase, board, ext, file_bytes, read,
                              write)

OTHER = board("2125550111", "Other BBS", 2400, "v22", "Someone Else")


class BoardFile(DialdexListCase):
    def test_missing_file_is_created_and_a_sort_writes_the_same_bytes(self):
        nodedir = self.node()
        s = self.at_menu(nodedir)
        path = os.path.join(nodedir, "DIALDEX.DAT")
        self.assertEqual(read(path), BUILTIN)
        self.assertEqual(read(path).count(b"\r\n"), 22)
        # A sort of the one-board list changes nothing; two boards sorted back into the
        # same order are written as they were read.
        self.command(s, "s", "There is only one board on the list!")
        self.quit(s)
        self.assertNotIn("Updating data files...", s.text())
        self.assertEqual(read(path), BUILTIN)

        two = BUILTIN[:-3] + b"T\r\n" + file_bytes([OTHER])
        write(path, two)
        s = self.at_menu(nodedir)
        self.command(s, "sFA", "Done!")  # by number: 2125550111 first
        self.command(s, "sRA", "Done!")  # reversed: as in the file
        self.quit(s)
        self.assertIn("Updating data files...", s.text())
        self.assertEqual(read(path), two)
        self.assertFalse(os.path.exists(os.path.join(nodedir, "DIALDEX.TMP")))

    def test_long_name_and_high_speed(self):
        long_name = "N" * 45 + "abcdefghij"  # 55 characters: the last five are not read
        nodedir = self.node([board("5551234567", long_name, 40000, "v34")] + [OTHER])
        s = self.at_menu(nodedir)
        screen = self.command(s, "l", "555-123-4567")
        row = screen.line(screen.find("555-123-4567")[0])
        self.assertEqual(row, "555-123-4567  " + "N" * 45 + "abcde  40000  v34")
        self.command(s, "sRC", "Done!")
        self.quit(s)
        saved = self.boards_in(nodedir)
        self.assertEqual([b["phone"] for b in saved], ["5551234567", "2125550111"])
        self.assertEqual(saved[0]["name"], "N" * 45 + "abcde")
        self.assertEqual(saved[0]["speed"], 40000)

    def test_damaged_files_give_the_alert_and_exit_code_one(self):
        plain = file_bytes([OTHER])
        cases = {"empty": b"", "lower-case t": plain.replace(b"F\r\nF", b"t\r\nF"),
                 "X": plain.replace(b"F\r\nF", b"F\r\nX"), "cut short": BUILTIN[:-30]}
        for what, data in cases.items():
            with self.subTest(what):
                nodedir = self.node(data=data)
                s = self.start_door("dialdex", nodedir)
                screen = s.wait_for_text("AT ONCE!!!")
                self.assertIn("DIALDEX.DAT has been corrupted beyond readablilty!", screen.lines)
                self.assertIn("Alert Pell to this problem AT ONCE!!!", screen.lines)
                self.assertEqual(screen.attr_of("DIALDEX.DAT has been"), 0x8C)
                self.assertEqual(screen.attr_of("Pell"), 0x09)
                self.assertEqual(s.wait_exit(), 1)
                self.assertTrue(s.raw_output().endswith(b"AT ONCE!!!\x1b[0;34;40m\r\n\x1b[0m"))
                self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), data)
                s.close()

    def test_a_number_line_without_a_number_ends_with_106_and_says_so(self):
        plain = file_bytes([board("2125550111", "Other BBS", 2400, "v22", "Someone Else",
                                  ext("Other", 40, [("2125550111", 2400, "USR")]))])
        line = "Dialdex Error 106 (invalid numeric format) on DIALDEX.DAT - warn your sysop!"
        cases = {"speed": plain.replace(b"2400\r\nv22", b"fast\r\nv22"),
                 "capacity": plain.replace(b"Other\r\n40", b"Other\r\nbig"),
                 "node count": plain.replace(b"40\r\n1\r\n", b"40\r\none\r\n"),
                 "node speed": plain.replace(b"2400\r\nUSR", b"n/a\r\nUSR")}
        for what, data in cases.items():
            with self.subTest(what):
                self.assertNotEqual(data, plain)
                nodedir = self.node(data=data)
                s = self.start_door("dialdex", nodedir)
                self.assertEqual(s.wait_exit(), 106)
                screen = s.screen()
                self.assertIn(line, screen.lines)
                self.assertEqual(screen.attr_of("Dialdex Error"), 0x8C)
                self.assertNotIn(MENU, screen.text)
                self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), data)
                s.close()

    def test_read_only_file_ends_with_access_denied(self):
        nodedir = self.node(data=file_bytes([OTHER]))
        path = os.path.join(nodedir, "DIALDEX.DAT")
        os.chmod(path, 0o444)
        argv = [self.require("dialdex")]
        if os.geteuid() == 0:
            # Root may write any file: run as nobody, who may use the directory but not the file.
            if not shutil.which("setpriv"):
                self.fail("setpriv (util-linux) is needed to drop root")
            for d in (self.tmp, os.path.dirname(nodedir), nodedir):
                os.chmod(d, 0o777)
            os.chmod(os.path.join(nodedir, "XTRN.DAT"), 0o666)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    self.require_for_anyone("dialdex")]
        s = self.start(argv, cwd=nodedir)
        self.assertEqual(s.wait_exit(), 5)
        self.assertEqual(read(path), file_bytes([OTHER]))
        self.assertNotIn(MENU, s.text())
        self.assertIn("Dialdex Error 5 (access denied) on DIALDEX.DAT - warn your sysop!",
                      s.screen().lines)


class ListAndView(DialdexListCase):
    def test_list_of_the_built_in_board(self):
        nodedir = self.node(data=BUILTIN[:-3] + b"T\r\n" +
                            file_bytes([board("5550001111", "Short", 2400, "v22")]))
        s = self.at_menu(nodedir)
        screen = self.command(s, "L", "555-000-1111")
        self.assertEqual(screen.line(0), " " * 35 + "Dial Dex")
        self.assertEqual(screen.attr_of("Dial Dex"), 0x0D)
        header = screen.line(2)
        self.assertEqual([header.find(t) for t in ("Phone", "Name of", "Speed", "Type")],
                         [0, 14, 66, 73])
        self.assertEqual(screen.line(3), "\u2500" * 12 + "  " + "\u2500" * 50 + "  " +
                         "\u2500" * 5 + "  " + "\u2500" * 6)
        self.assertEqual(screen.line(4), "302-555-0198  Gray Harbor BBS - 2 lines - Halvermund" +
                         " " * 14 + "14400  v32bis")
        self.assertEqual(screen.line(5), "555-000-1111  Short" + " " * 47 + " 2400  v22")
        self.assertEqual(screen.attr_of("302-555-0198"), 0x05)
        raw = s.raw_output()
        self.assertIn(b"Halvermund\x1b[12C  14400  v32bis\r\n", raw)
        self.assertIn(b"Short\x1b[45C   2400  v22\r\n", raw)
        self.quit(s)

    def test_view_of_the_built_in_board(self):
        s = self.at_menu(self.node())
        self.command(s, "v", "Enter the phone number of the board you wish to look up:")
        screen = self.command(s, "3025550198\r", "Filed by")
        top = screen.find("\u2584" * 32)[0]
        box = [screen.line(top + i) for i in range(16)]
        self.assertEqual(box[0], "   " + "\u2584" * 32)
        self.assertEqual(box[1], " \u2584  Gray Harbor" + " " * 19 + " \u2588\u2584")
        self.assertEqual(box[2], "\u2588\u250c" + "\u2500" * 62 + "\u2510\u2588")
        self.assertEqual(box[3], "\u2588\u2502 Excellent multi-node Halvermund BBS...  Offers "
                         "chatting with \u2502\u2588")
        self.assertEqual(box[7], "\u2588 Hard Drive Capacity 130 MB        2 nodes." + " " * 21 +
                         "\u2588")
        self.assertEqual(box[9], "\u2588 Node   Phone Number   Speed   Type" + " " * 29 + "\u2588")
        self.assertEqual(box[11], "\u2588   1    302-555-0198   14400   Zoom 14.4 - v32bis" +
                         " " * 15 + "\u2588")
        self.assertEqual(box[12], "\u2588   2    302-555-0177   2400    Hayes Compatible" +
                         " " * 17 + "\u2588")
        self.assertEqual(box[14], "\u2588 Filed by The Lamplit" + " " * 43 + "\u2588")
        for row in box[2:]:
            self.assertEqual(len(row), 66, row)
        self.assertEqual(screen.attr_of("Gray Harbor"), 0x70)
        self.assertEqual(screen.attr_of("Hard Drive Capacity"), 0x78)
        self.assertEqual(screen.attr(top + 2, 0), 0x07)
        self.quit(s)

    def test_board_without_extended_description(self):
        nodedir = self.node([OTHER, board("5551112222", "Mine", filedby="Test Caller")],
                            seclevel=100)
        s = self.at_menu(nodedir)
        self.command(s, "v", "look up:")
        screen = self.command(s, "2125550111\r", "Filed by:")
        apology = "Sorry, there is no extended description for that BBS filed."
        self.assertIn(apology, screen.lines)
        self.assertEqual(screen.attr_of(apology), 0x8C)
        for line in ("This is the only information available:", "Name....:  Other BBS",
                     "Number..:  212-555-0111", "Speed...:  2400", "Type....:  v22",
                     "Filed by:  Someone Else"):
            self.assertIn(line, screen.lines)
        self.assertEqual(screen.attr_of("Other BBS"), 0x09)
        s.wait_for_text(MENU)
        # The delete command shows the same board without the apology.
        s.type("\x0c")  # not a command: nothing happens
        self.command(s, "d", "delete a board?")
        self.command(s, "y", "remove:")
        screen = self.command(s, "5551112222\r", "ARE YOU SURE?")
        self.assertIn("Name....:  Mine", screen.lines)
        self.assertEqual(s.text().count(apology), 1)
        s.type("n")
        s.wait_for_text(MENU)
        self.quit(s)

    def test_capacity_unknown_five_digits_and_a_missing_number(self):
        boards = [board("5550000000", "Big", ext=ext("Big", 65000, [("5550000000", 9600, "m")])),
                  board("5550000001", "Unknown", ext=ext("Unk", 0, [], nodetotal=255))]
        s = self.at_menu(self.node(boards))
        for phone, row in (("5550000000", "65000 MB      1 nodes."),
                           ("5550000001", "Unknown     255 nodes.")):
            line = "\u2588 Hard Drive Capacity " + row + " " * 21 + "\u2588"
            s.type("v" + phone + "\r")
            s.wait_for(lambda sc: line in sc.lines, what=line)
            s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        self.assertIn("Node   Phone Number", s.text())
        self.command(s, "v", "look up:")
        screen = self.command(s, "1112223333\r", "No record of that BBS here.")
        self.assertEqual(screen.attr_of("No record of that BBS here."), 0x8C)
        self.quit(s)


if __name__ == "__main__":
    unittest.main()
