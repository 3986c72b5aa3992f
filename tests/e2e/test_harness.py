"""The harness itself, against a small stand-in door written in Python."""

import os
import re
import struct
import time
import unittest
from unittest import mock

import harness
from harness import CTRL_C, ENTER, ESC, UP, DoorTestCase

def reports(raw):
    """The hex of every key the stand-in door reported in this output, joined."""
    return "".join(re.findall(r"keys ([0-9a-f]*)\r\n", raw.decode("ascii", "replace")))


class FakeDoorCase(DoorTestCase):
    def start_fake(self, **kwargs):
        script = harness.write_fake_door(os.path.join(self.tmp, "fakedoor"))
        s = self.start([script], cwd=self.doordir, **kwargs)
        s.wait_for_text("ready")
        return s


class ScreenTest(FakeDoorCase):
    def test_box_drawing_home_and_colours(self):
        s = self.start_fake()
        screen = s.screen()
        # ESC[2J homed the cursor, so the box starts at the top left; CP437 became Unicode.
        self.assertEqual(screen.line(0), "╔══╗ TOP")
        self.assertNotIn("junk", screen)
        self.assertEqual(screen.attr_of("YB"), 0x1E)      # bright yellow on blue
        self.assertEqual(screen.attr_of("BR"), 0x84)      # blinking red
        self.assertEqual(screen.attr_of("G"), 0x02)
        self.assertEqual(screen.attr(0, 0), 0x07)
        self.assertEqual(screen.cursor, (0, 6))
        # The raw log keeps the bytes as written.
        self.assertIn(b"\x1b[2J\xc9\xcd\xcd\xbb TOP", s.raw_output())

    def test_cp437_terminal_gets_bytes_unchanged(self):
        s = self.start_fake(utf8=False, bbs=False)
        # No home after the clear: the box starts on the row below the cleared "junk".
        screen = s.screen()
        self.assertEqual(screen.line(0), "")
        self.assertTrue(screen.line(1).endswith(" TOP"))
        self.assertNotIn("╔", screen)
        self.assertIn(b"\xc9\xcd\xcd\xbb", s.raw_output())


class KeysTest(FakeDoorCase):
    def test_keys_arrive_as_typed(self):
        s = self.start_fake()
        cases = [
            (b"a", "61"),
            ("é", "82"),                 # a str is typed as code page 437
            (UP, "1b5b41"),
            (ESC, "1b"),
            (CTRL_C, "03"),
            (ENTER, "0d"),
        ]
        for keys, expect in cases:
            with self.subTest(keys=keys):
                # Each key goes once the door has reported the last one, so no read holds two.
                mark = len(s.raw_output())
                s.type(keys)
                s.wait_for(lambda _: len(reports(s.raw_output()[mark:])) >= len(expect),
                           what="the report")
                self.assertEqual(reports(s.raw_output()[mark:]), expect)
                s.wait_for_text("keys " + expect)

    def test_utf8_typed_on_the_terminal_arrives_as_cp437(self):
        s = self.start_fake()
        mark = len(s.raw_output())
        s.send_terminal_keys("é═")
        # The two keys may reach the door in one read or in two.
        s.wait_for(lambda _: len(reports(s.raw_output()[mark:])) >= 4, what="both keys")
        self.assertEqual(reports(s.raw_output()[mark:]), "82cd")

    def test_exit_code_and_terminal_restored(self):
        s = self.start_fake()
        s.type("q")
        self.assertEqual(s.wait_exit(), 7)
        self.assertTrue(s.status()["termios_restored"])
        self.assertFalse(s.status()["hungup"])
        # The screen stays readable after the end, and shows the last line at once.
        self.assertIn("keys 71", s.text())


class HangupTest(FakeDoorCase):
    def test_hangup_reaches_the_program(self):
        s = self.start_fake()
        start = time.monotonic()
        s.hangup()
        self.assertEqual(s.wait_exit(timeout=5), 0)
        # Ended by the hangup itself, well before the relay would have killed it (10 s).
        self.assertLess(time.monotonic() - start, 5.0)
        self.assertNotIn("killed", s.status())
        self.assertTrue(s.status()["hungup"])
        self.assertTrue(os.path.exists(os.path.join(self.doordir, "HUNGUP")))

    def test_close_stops_the_tmux_server(self):
        s = self.start_fake()
        other = self.start_fake()
        self.assertNotEqual(s.socket, other.socket)
        s.close()
        self.assertFalse(s._alive())
        self.assertTrue(other._alive())
        self.assertIn("ready", other.text())

    def test_missing_program(self):
        s = self.start([os.path.join(self.tmp, "nothing-here")])
        self.assertEqual(s.wait_exit(), 127)
        self.assertIn("cannot start", s.text())


class BuiltProgramsTest(DoorTestCase):
    def test_a_program_the_build_lacks_fails_the_test(self):
        built = os.path.join(self.tmp, "tallix")
        with open(built, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(built, 0o755)
        listing = os.path.join(self.tmp, "doors-programs.json")
        with open(listing, "w") as f:
            f.write('{"tallix": "%s", "formix": "%s"}' % (built, built + ".gone"))
        env = {"DOORS_PROGRAMS": listing}
        cases = [("tallix", env, None), ("formix", env, "is not built"),
                 ("dialdex", env, "the build has no program 'dialdex'"),
                 ("tallix", {"DOORS_PROGRAMS": listing + ".none"}, "configure the build")]
        for name, environ, error in cases:
            with self.subTest(name=name, error=error), mock.patch.dict(os.environ, environ):
                if error is None:
                    self.assertEqual(self.require(name), built)
                    continue
                with self.assertRaisesRegex(harness.MissingProgram, error):
                    harness.program(name)
                with self.assertRaisesRegex(AssertionError, error):
                    self.require(name)


class PtyProcessTest(DoorTestCase):
    def test_bytes_idle_cpu_and_hangup(self):
        door = harness.write_fake_door(os.path.join(self.tmp, "fakedoor"))
        with harness.PtyProcess([door], cwd=self.doordir) as p:
            p.read_until(b"ready\r\n")
            self.assertIn(b"\x1b[2J\xc9\xcd\xcd\xbb TOP", p.output)   # no translation here
            mark = len(p.output)
            p.write(b"\x82")
            p.read_until(b"keys 82\r\n", start=mark)
            before = p.cpu_seconds()
            p.read_for(0.3)
            self.assertLess(p.cpu_seconds() - before, 0.1)               # blocked in its read
            p.hangup()
            self.assertEqual(p.wait(), 0)
        self.assertTrue(os.path.exists(os.path.join(self.doordir, "HUNGUP")))

    def test_hangup_of_one_of_several_programs(self):
        # The terminal of one program must not be held open by programs started after it.
        first = harness.PtyProcess(["cat"])
        second = harness.PtyProcess(["cat"])
        try:
            first.hangup()
            # cat ends on SIGHUP, or with 1 when its read fails on the closed terminal first
            # (a loaded machine may run it between the two).
            self.assertIn(first.wait(timeout=5), (-1, 1))
        finally:
            first.close()
            second.close()


class BoardFilesTest(DoorTestCase):
    def test_xtrn_dat_lines(self):
        board = self.make_board(nodes=3)
        nodedir, xtrn = board.make_node(2, callername="Ann Example", seclevel=95, callerno=5,
                                        terminal="Mono", prognames=["ONE", "TWO"],
                                        lines_override={14: "fourteen"})
        with open(os.path.join(nodedir, "XTRN.DAT"), "rb") as f:
            data = f.read()
        lines = data.split(b"\r\n")
        self.assertEqual(lines[-1], b"")          # every line ends in CR LF
        expect = {1: b"Ann Example", 5: b"../CTRL/", 6: b"../DATA/", 7: b"3", 8: b"2",
                  10: b"Mono", 13: b"95", 14: b"fourteen", 17: b"5", 32: b"2", 33: b"ONE",
                  34: b"TWO"}
        for number, text in expect.items():
            with self.subTest(line=number):
                self.assertEqual(lines[number - 1], text)
        self.assertEqual(len(lines) - 1, 34 + 4 + 1 + 5)
        # The directory lines lead from the node directory to the board's directories.
        self.assertTrue(os.path.samefile(os.path.join(nodedir, "../CTRL"), board.ctl))

    def test_name_and_node_records(self):
        board = self.make_board(nodes=2, users=("Sysop", "Bob"))
        board.make_node(1, callername="A Name That Is Longer Than 25", callerno=4)
        with open(board.namedat, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 4 * 27)
        self.assertEqual(data[:27], b"Sysop" + b"\x03" * 20 + b"\r\n")
        self.assertEqual(data[27 * 2:27 * 3], b"\x03" * 25 + b"\r\n")   # user 3: deleted
        self.assertEqual(data[27 * 3:27 * 3 + 25], b"A Name That Is Longer Tha")
        self.assertEqual(harness.read_names(board.namedat)[1], "Bob")

        before = harness.snapshot(self.tmp)
        board.door_started(2, callerno=4, program=1)
        self.assertEqual(harness.changed(before, harness.snapshot(self.tmp)), ["CTRL/NODE.DAB"])
        with open(board.nodedab, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 30)
        self.assertEqual(data[15:30], struct.pack("<BBBHHHHI", 3, 0, 8, 4, 0, 0, 1, 0))
        board.set_node(2, flags=0x0808)
        board.door_ended(2)
        node = board.nodes()[1]
        self.assertEqual((node.state, node.nodeuser, node.flags), (0, 0, 0x0808))


if __name__ == "__main__":
    unittest.main()
