"""The host's byte translation, fed in pieces as a pty delivers it."""

import unittest

import harness  # noqa: F401  (puts the host's package on the path)
from doorhost import ctrla
from doorhost.cp437 import KeyTranslator, OutputTranslator


def feed_in_pieces(translator, pieces):
    return b"".join(translator.feed(p) for p in pieces)


class OutputTest(unittest.TestCase):
    def test_cases(self):
        home = b"\x1b[H"
        cases = [
            ([b"\x1b[2J"], b"\x1b[2J" + home),
            ([b"\x1b", b"[", b"2", b"J", b"x"], b"\x1b[2J" + home + b"x"),   # split sequence
            ([b"\x1b[1;2J\x1b[2K\x1b[J"], b"\x1b[1;2J\x1b[2K\x1b[J"),       # only [2J homes
            ([b"\x1b[22J"], b"\x1b[22J"),
            ([b"a\x0cb"], b"a\x1b[2J" + home + b"b"),                       # form feed clears
            ([b"\xc9\xcd", b"\xbb"], "╔═╗".encode()),
            ([b"\x1b[1;3\xb0"], b"\x1b[1;3" + "░".encode()),             # a broken sequence
            ([b"\x1b\x1b[2J"], b"\x1b\x1b[2J" + home),
            ([b"\x07\x08\r\n"], b"\x07\x08\r\n"),                           # controls stay
        ]
        for pieces, expect in cases:
            with self.subTest(pieces=pieces):
                self.assertEqual(feed_in_pieces(OutputTranslator(), pieces), expect)

    def test_cp437_terminal_gets_the_bytes(self):
        data = b"\x1b[2J\x0c\xc9\xcd\xbb"
        self.assertEqual(OutputTranslator(utf8=False, bbs=False).feed(data), data)


class KeysTest(unittest.TestCase):
    def test_cases(self):
        e_acute = "é".encode()
        cases = [
            ([b"abc\r"], b"abc\r"),
            ([e_acute[:1], e_acute[1:]], b"\x82"),         # a character split across reads
            (["═░ü".encode()], b"\xcd\xb0\x81"),
            (["€x".encode()], b"x"),                       # no such key in code page 437
            ([b"\xff\x1b[A"], b"\xff\x1b[A"),              # not UTF-8: passed on as it is
            ([b"ab\x7f\x1b[3~"], b"ab\x08\x7f"),              # Backspace and Delete, BBS style
            # Home, End and Insert of a Linux terminal as the kit reads the local keyboard's,
            # Page Up and Page Down as a BBS terminal sends them (a "~" ending a sequence would
            # reach a door as a typed key).
            ([b"\x1b[1~\x1b[7~\x1b[H\x1bOH"], b"\x02" * 4),
            ([b"\x1b[4~\x1b[8~\x1b[F\x1bOF"], b"\x05" * 4),
            ([b"\x1b[2~\x1b[5~\x1b[6~\x1b[A"], b"\x1f\x1b[V\x1b[U\x1b[A"),
        ]
        for pieces, expect in cases:
            with self.subTest(pieces=pieces):
                self.assertEqual(feed_in_pieces(KeyTranslator(), pieces), expect)


    def test_raw_keys(self):
        self.assertEqual(KeyTranslator(bbs_keys=False).feed(b"\x7f\x1b[3~"), b"\x7f\x1b[3~")


class CtrlATest(unittest.TestCase):
    def test_message_text(self):
        text = b"\x07\x01_\x01w\x01hNode  1: \x01gAnn\x01n\x01g sent\r\n\x01w\x01h\x014Hi\x01n\r\n"
        self.assertEqual(
            ctrla.render(text),
            b"\x07\x1b[0;1;37;40mNode  1: \x1b[0;1;32;40mAnn\x1b[0;37;40m\x1b[0;32;40m sent\r\n"
            b"\x1b[0;37;40m\x1b[0;1;37;40m\x1b[0;1;37;44mHi\x1b[0;37;40m\r\n")
        self.assertEqual(ctrla.render(text, colour=False), b"\x07Node  1: Ann sent\r\nHi\r\n")
        self.assertEqual(ctrla.render(b"a\x01\x82b\x01Pc\x01"), b"a   b" + b"c\x01")


if __name__ == "__main__":
    unittest.main()
