"""The line editor on a caller's terminal: every key, insert mode, word wrap, centring, codes,
the field bar, and the Ctrl-P / Ctrl-U dialogues opened in the middle of a half-typed line."""

import os
import re
import unittest

from harness import (BACKSPACE, DELETE, ENTER, LEFT, RIGHT, TAB, CTRL_P, CTRL_U, DoorTestCase,
                     NodeRecord, ctrl, read_nodes, write_nodes)

WORDWRAP, CODESOK, FIELDBAR, QUITEMPTY = 0x08, 0x10, 0x40, 0x100
PROMPT = "Line 1:"   # rows are right-stripped: the blank after the colon is part of the field offset


class ProbeCase(DoorTestCase):
    def start_probe(self, *args, terminal="Yes", nodes=1, records=None, **fields):
        self.board = self.make_board(nodes=nodes, users=("Sysop Sam", "Ann Able", "Bob Baker"))
        if records:
            write_nodes(self.board.nodedab, records)
        fields.setdefault("callername", "Ann Able")
        fields.setdefault("callerno", 2)
        fields.setdefault("seclevel", 20)
        nodedir, _ = self.board.make_node(1, terminal=terminal, **fields)
        probe = self.require("kitprobe")
        arg = os.path.relpath(nodedir, self.doordir) + "/"
        self.s = self.start([probe, arg] + [str(a) for a in args], cwd=self.doordir)
        return self.s

    def result(self, n=1):
        """The n-th RESULT line: (length, buffer with \\xNN escapes)."""
        screen = self.s.wait_for(lambda sc: len(re.findall(r"RESULT \d+ \[", sc.text)) >= n,
                                 what="RESULT %d" % n)
        found = re.findall(r"RESULT (\d+) \[(.*)\]", screen.text)[n - 1]
        return int(found[0]), found[1]

    def field(self, screen, prompt=PROMPT):
        """The text after the prompt on its row and the cursor's offset into the field."""
        row, col = screen.find(prompt)
        start = col + len(prompt) + 1
        cx, cy = screen.cursor
        self.assertEqual(cy, row, "cursor off the field's row:\n" + screen.text)
        return screen.line(row)[start:], cx - start


class EditingKeys(ProbeCase):
    def test_every_key_on_an_ansi_terminal(self):
        s = self.start_probe("edit", 40, 0)
        s.wait_for_text(PROMPT)
        steps = [
            (b"one two three", "one two three", 13),
            (ctrl("b"), "one two three", 0),       # Home
            (ctrl("n"), "one two three", 4),       # next word
            (ctrl("d"), "one three", 4),           # delete the word at the cursor
            (ctrl("e"), "one three", 9),           # End
            (ctrl("\\"), "one three", 4),          # previous word
            (RIGHT, "one three", 5),               # remote cursor key, ESC [ C
            (LEFT, "one three", 4),                # ESC [ D
            (ctrl("f") + ctrl("]"), "one three", 4),
            (DELETE, "one hree", 4),
            (BACKSPACE, "onehree", 3),
            (ctrl("_") + b"XY", "oneXYhree", 5),   # insert mode
            (ctrl("_"), "oneXYhree", 5),           # overwrite again
            (TAB, "oneXY   e", 8),                 # blanks typed over the text
            (ctrl("y"), "oneXY", 8),               # erase to the end
            (ctrl("r"), "oneXY", 8),               # redraw
            (b"\x1b[1;5A", "oneXY", 8),            # other sequences are read past
            (ctrl("w"), "", 0),                    # the blanks and the word before them
            (b"again", "again", 5),
            (ctrl("x"), "", 0),                    # the whole line
        ]
        for keys, text, cursor in steps:
            with self.subTest(keys=keys):
                s.type(keys)
                screen = s.wait_for(lambda sc: self.field(sc)[0].rstrip("░ ") == text
                                    and self.field(sc)[1] == cursor,
                                    what="%r at %d" % (text, cursor), timeout=5)
        s.type(b"fin" + ENTER)
        self.assertEqual(self.result(), (3, "fin"))

    def test_insert_mark(self):
        s = self.start_probe("edit", 40, 0)
        s.wait_for_text(PROMPT)
        s.type(b"abc" + ctrl("_"))                 # at the end of the text: no insert mode
        s.type(b"d" + LEFT + LEFT + ctrl("_"))
        screen = s.wait_for(lambda sc: "░" in sc.text, what="the insert mark")
        row, col = screen.find("░")
        self.assertEqual(col, 79)
        self.assertEqual(screen.attr(row, col), 0x8F)   # blinking, bright
        self.assertEqual(self.field(screen)[1], 2)      # cursor back in the field
        s.type(b"X")
        s.wait_for(lambda sc: self.field(sc)[0].startswith("abXcd"), what="inserted X")
        s.type(ctrl("_"))
        s.wait_gone("░")
        s.type(ENTER)
        self.assertEqual(self.result(), (5, "abXcd"))

    def test_plain_terminal_has_no_cursor_movement(self):
        s = self.start_probe("edit", 40, 0, terminal="No")
        s.wait_for_text(PROMPT)
        s.type(b"abc" + ctrl("b") + ctrl("]") + ctrl("_") + ctrl("y") + b"d")
        s.wait_for(lambda sc: self.field(sc) == ("abcd", 4), what="abcd")
        s.type(b"\x1bq")                           # ESC is not read: q is typed after it
        s.type(BACKSPACE + b" efg" + ctrl("w") + TAB + b"h")
        s.wait_for(lambda sc: self.field(sc) == ("abcd    h", 9), what="after the word")
        s.type(ctrl("x") + b"new" + ENTER)
        self.assertEqual(self.result(), (3, "new"))
        raw = s.raw_output()
        self.assertNotIn(b"\x1b", raw)


class LineEndings(ProbeCase):
    def test_word_wrap_examples(self):
        cases = [
            (b"go to shops", 5, "go to", "shops"),
            (b"a verylongx", 10, "a verylong", "x"),
            (b"0123456789 ", 10, "0123456789", ""),
        ]
        for keys, length, text, carried in cases:
            with self.subTest(keys=keys):
                s = self.start_probe("edit", 10, WORDWRAP, 2)
                s.wait_for_text(PROMPT)
                s.type(keys)
                self.assertEqual(self.result(), (length, text))
                screen = s.wait_for_text("CARRY")
                self.assertIn("CARRY [%s]" % carried, screen)
                # The first line keeps only what stayed on it; the next starts with the word.
                self.assertEqual(screen.line(screen.find(PROMPT)[0])[8:].rstrip(), text)
                screen = s.wait_for_text("Line 2:")
                row, col = screen.find("Line 2:")
                self.assertEqual(screen.line(row)[col + 8:].rstrip(), carried)
                s.type(b"!" + ENTER)
                self.assertEqual(self.result(2), (len(carried) + 1, carried + "!"))
                s.close()

    def test_ctrl_v_centres(self):
        s = self.start_probe("edit", 70, 0)
        s.wait_for_text(PROMPT)
        s.type(b"0123456789" + ctrl("v"))
        self.assertEqual(self.result(), (40, " " * 30 + "0123456789"))
        screen = s.screen()
        row, col = screen.find(PROMPT)
        self.assertEqual(screen.line(row), PROMPT + " " * 31 + "0123456789")

    def test_unknown_codes_dropped_and_line_redrawn(self):
        s = self.start_probe("edit", 40, CODESOK)
        s.wait_for_text(PROMPT)
        s.type(b"a\x01Zb\x01rc" + ctrl("g") + ENTER)
        self.assertEqual(self.result(), (8, "ab\\x01rc\\x07"))
        self.assertIn(b"c\x07", s.raw_output())             # the bell rang on echo
        # The redraw shows the codes acting. (The echoed Ctrl-A bytes take no column on the
        # terminal, so its backspaces reach back into the prompt by two.)
        screen = s.screen()
        row, col = screen.find("abc")
        self.assertEqual(row, 0)
        self.assertEqual(screen.attr(row, col + 1), 0x07)
        self.assertEqual(screen.attr(row, col + 2), 0x04)   # c in red
        self.assertEqual(screen.line(row)[col:].rstrip(), "abc")

    def test_quitempty_returns_when_the_line_empties(self):
        s = self.start_probe("edit", 20, QUITEMPTY)
        s.wait_for_text(PROMPT)
        s.type(b"ab" + BACKSPACE + BACKSPACE)
        self.assertEqual(self.result(), (0, ""))

    def test_field_bar(self):
        s = self.start_probe("edit", 20, FIELDBAR)
        screen = s.wait_for_text(PROMPT)
        row, col = screen.find(PROMPT)
        start = col + len(PROMPT) + 1
        self.assertEqual(screen.attr(row, start), 0x1F)
        self.assertEqual(screen.attr(row, start + 19), 0x1F)
        self.assertEqual(screen.cursor, (start, row))
        s.type(b"hi" + ENTER)
        self.assertEqual(self.result(), (2, "hi"))
        screen = s.screen()
        self.assertEqual(screen.attr_of("RESULT"), 0x07)


class Interruptions(ProbeCase):
    """Ctrl-U and Ctrl-P from inside the editor: the dialogue below, then the prompt and the
    text typed so far again on a fresh line, in their colours."""

    def start_prompt(self):
        s = self.start_probe("prompt", nodes=3, records=[
            NodeRecord(state=3, nodeuser=2, activity=8, detail=1, rate=0),
            NodeRecord(state=3, nodeuser=3, activity=8, detail=1, rate=9600),
            NodeRecord()])
        s.wait_for_text("Your name:")
        s.type(b"Ann Ab")
        s.wait_for_text("Your name: Ann Ab")
        return s

    def assert_line_restored(self, screen, typed):
        rows = [r for r, line in enumerate(screen.lines) if line.startswith("Your name:")]
        self.assertGreaterEqual(len(rows), 2, screen.text)
        row = rows[-1]
        field = len("Your name: ")
        self.assertEqual(screen.line(row)[field:].rstrip(), typed)
        self.assertEqual(screen.attr(row, 0), 0x0E)               # the prompt's yellow
        self.assertEqual(screen.attr(row, field), 0x1F)           # the field bar
        self.assertEqual(screen.cursor, (field + len(typed), row))
        return row

    def test_ctrl_u_lists_the_nodes(self):
        s = self.start_prompt()
        s.type(CTRL_U)
        screen = s.wait_for(lambda sc: sc.text.count("Your name:") == 2, what="the line again")
        self.assertIn("Node  1: Ann Able running TALLIX locally", screen)
        self.assertIn("Node  2: Bob Baker running TALLIX at 9600bps", screen)
        row = self.assert_line_restored(screen, "Ann Ab")
        self.assertGreater(row, screen.find("Node  2:")[0])
        s.type(b"le" + ENTER)
        self.assertEqual(self.result(), (8, "Ann Able"))

    def test_ctrl_p_sends_a_message(self):
        s = self.start_prompt()
        s.type(CTRL_P)
        s.wait_for_text("Quit [2]:")
        s.type(b"2")
        s.wait_for_text("Message:")
        s.type(b"see you" + ENTER)
        screen = s.wait_for(lambda sc: sc.text.count("Your name:") == 2, what="the line again")
        self.assert_line_restored(screen, "Ann Ab")
        with open(self.board.node_msg_path(2), "rb") as f:
            self.assertIn(b"Ann Able\x01n\x01g sent you a message:\r\n\x01w\x01h\x014see you", f.read())
        self.assertTrue(read_nodes(self.board.nodedab)[1].flags & 0x0800)
        s.type(b"le" + ENTER)
        self.assertEqual(self.result(), (8, "Ann Able"))


if __name__ == "__main__":
    unittest.main()
