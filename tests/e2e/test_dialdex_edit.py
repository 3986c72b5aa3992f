"""Dialdex end to end: adding, deleting and sorting boards, and what is saved."""

import os
import re
import unittest

from dialdexlistfiles import BUILTIN, MENU, DialdexListCase, board, file_bytes, read

OTHER = board("2125550111", "Other BBS", 2400, "v22", "Someone Else")


def add_keys(phone, name="New BBS", speed="9600", modem="v32bis", extended=None, final="y"):
    keys = "ay" + phone + "\r" + name + "\r" + speed + "\r" + modem + "\r"
    return keys + (("y" + extended) if extended else "n") + final


class Add(DialdexListCase):
    def test_duplicate_phone_is_refused_at_once(self):
        nodedir = self.node()
        s = self.at_menu(nodedir)
        screen = self.command(s, "ay3025550198\r", "Hey!  Another board is already using that number!")
        self.assertEqual(screen.attr_of("Hey!"), 0x8C)
        s.wait_for(lambda sc: sc.text.count(MENU) == 2, what="the menu again")
        self.assertNotIn("Enter BBS name", s.text())
        self.quit(s)
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)

    def test_extended_description_with_refused_node_counts(self):
        nodedir = self.node(callername="Ann Reader")
        s = self.at_menu(nodedir)
        extended = ("New Board\r" "0\r" "0\r" "300\r" "2\r" "first line\r" "second\r" "third\r"
                    "5551234567\r" "9600\r" "Modem one\r" "5551234568\r" "2400\r" "Modem two\r")
        s.type(add_keys("5551234567", "New BBS - Quux", "9600", "v32bis", extended, final=""))
        s.wait_for_text("Are you sure you want to add this board to the list?")
        # The early questions have scrolled away: read what was written, without colours.
        text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", s.raw_output().decode("cp437"))
        for shown in ("Ya, and how DID you manage to call this board?!?",
                      "Too many nodes.  If your board really has that many, I doubt they have "
                      "separate\r\nphone numbers.  If this is the case, specify ONE node.",
                      "Data for Node #1:", "Data for Node #2:"):
            self.assertIn(shown, text)
        self.assertNotIn("Data for Node #3", text)
        s.type("y")
        s.wait_for(lambda sc: sc.text.count(MENU) >= 1 and sc.text.rstrip().endswith(MENU),
                   what="the menu")
        self.quit(s)
        self.assertIn("Updating data files...", s.text())
        boards = self.boards_in(nodedir)
        self.assertEqual(len(boards), 2)
        new = boards[1]
        self.assertEqual((new["phone"], new["name"], new["speed"], new["modem"], new["filedby"]),
                         ("5551234567", "New BBS - Quux", 9600, "v32bis", "Ann Reader"))
        e = new["ext"]
        self.assertEqual((e["shortname"], e["diskmb"], e["nodetotal"], e["comments"]),
                         ("New Board", 0, 2, ["first line", "second", "third"]))
        self.assertEqual(e["nodes"], [dict(phone="5551234567", speed=9600, modem="Modem one"),
                                      dict(phone="5551234568", speed=2400, modem="Modem two")])

    def test_declined_final_question_saves_nothing(self):
        nodedir = self.node()
        s = self.at_menu(nodedir)
        self.command(s, add_keys("5551234567", final="n"), "Are you sure you want to add this")
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        self.quit(s)
        self.assertNotIn("Updating data files...", s.text())
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)

    def test_board_without_extended_description_is_appended(self):
        nodedir = self.node()
        s = self.at_menu(nodedir)
        self.command(s, add_keys("5551234567", speed="65535"), "Are you sure you want to add this")
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        self.quit(s)
        data = read(os.path.join(nodedir, "DIALDEX.DAT"))
        self.assertEqual(data, BUILTIN[:-3] + b"T\r\n5551234567\r\nNew BBS\r\n65535\r\nv32bis\r\n"
                         b"Test Caller\r\nF\r\nF\r\n")


class Delete(DialdexListCase):
    def delete(self, s, phone):
        self.command(s, "dy", "remove:")
        s.type(phone + "\r")

    def test_built_in_board_is_refused_first(self):
        nodedir = self.node(seclevel=255)
        s = self.at_menu(nodedir)
        self.delete(s, "3025550198")
        screen = s.wait_for_text("Gray Harbor BBS cannot be removed from the list.")
        self.assertEqual(screen.attr_of("Gray Harbor BBS cannot"), 0x8C)
        self.assertNotIn("ARE YOU SURE?", screen.text)
        self.quit(s)

    def test_owner_or_level(self):
        cases = (("Someone Else", 10, True), ("Test Caller", 88, False),
                 ("Test Caller", 89, True), ("Test Caller", 255, True))
        for name, level, allowed in cases:
            with self.subTest(name=name, level=level):
                nodedir = self.node(data=BUILTIN[:-3] + b"T\r\n" + file_bytes([OTHER]),
                                    callername=name, seclevel=level)
                s = self.at_menu(nodedir)
                self.delete(s, "2125550111")
                if allowed:
                    s.wait_for_text("ARE YOU SURE?")
                    s.type("y")
                    screen = s.wait_for_text("Deleted")
                    self.assertEqual(screen.attr_of("Deleted"), 0x8C)
                else:
                    s.wait_for_text("You didn't create that entry.")
                s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
                self.quit(s)
                phones = [b["phone"] for b in self.boards_in(nodedir)]
                self.assertEqual(phones, ["3025550198"] if allowed else ["3025550198", "2125550111"])
                s.close()

    def test_first_and_last_board(self):
        boards = [OTHER, board("5550000001"), board("5550000002"), board("5550000003")]
        nodedir = self.node(boards, seclevel=100)
        s = self.at_menu(nodedir)
        for phone in ("2125550111", "5550000003"):
            self.delete(s, phone)
            s.wait_for_text("ARE YOU SURE?")
            s.type("y")
            s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        screen = self.command(s, "l", "555-000-0002")
        rows = [l[:12] for l in screen.lines[4:] if l[:1].isdigit()]
        self.assertEqual(rows, ["555-000-0001", "555-000-0002"])
        self.quit(s)
        self.assertEqual([b["phone"] for b in self.boards_in(nodedir)], ["5550000001", "5550000002"])


class Sort(DialdexListCase):
    def test_names_ignore_case_and_equal_names_keep_or_swap_their_order(self):
        names = ["beta2", "Same", "alpha", "SAME", "Beta"]
        nodedir = self.node([board("55500000%02d" % i, n) for i, n in enumerate(names)])
        s = self.at_menu(nodedir)
        s.type("s")
        s.wait_for_text("Sort order:")
        s.type("\r7xf")  # ignored keys, then lower case
        s.wait_for_text("Sort by:")
        s.type("zb")
        s.wait_for_text("Done!")
        s.type("l")
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        order = [l[:12] for l in s.screen().lines if l[:3] == "555"]
        self.assertEqual(order, ["555-000-0002", "555-000-0004", "555-000-0000", "555-000-0001",
                                 "555-000-0003"])
        self.command(s, "srb", "Done!")
        self.quit(s)
        saved = [b["name"] for b in self.boards_in(nodedir)]
        self.assertEqual(saved, ["SAME", "Same", "beta2", "Beta", "alpha"])

    def test_speeds_are_unsigned_and_the_seven_board_example(self):
        nodedir = self.node([board("5550000001", "x", 40000), board("5550000002", "x", 14400),
                             board("5550000003", "x", 2400)])
        s = self.at_menu(nodedir)
        self.command(s, "sfc", "Done!")
        self.quit(s)
        self.assertEqual([b["speed"] for b in self.boards_in(nodedir)], [2400, 14400, 40000])

        phones = [d + "025550000" for d in "5381479"]
        nodedir = self.node([board(p) for p in phones])
        s = self.at_menu(nodedir)
        screen = self.command(s, "sfa", "Done!")
        self.assertEqual(screen.attr_of("Sorting..."), 0x09)
        self.quit(s)
        self.assertEqual([b["phone"][0] for b in self.boards_in(nodedir)], list("1345789"))


if __name__ == "__main__":
    unittest.main()
