"""Damaged files of any size: a voting journal, CONFIG.DAT, a drop file or COLORS.DAT grown to
gigabytes (sparse, so the test costs no disk) is never read whole. Under a memory limit no run
ends "Out of memory.", a new user's form is stored, and each run ends quickly."""

import os
import time
import unittest

from harness import DoorTestCase
from test_formix import ANSWERS, FormixCase, HIT, read_apps as formix_apps, settled
from test_tallix import App, TallixCase, read_apps, read_config, write_apps
from votingcheck import invariant_faults

HUGE = 3 * 1024 ** 3
LIMIT_KB = 200 * 1024   # far below the size of any of the damaged files


def grow(path, size=HUGE, keep=True):
    """Makes the file `size` bytes long without writing them: what was there stays in front
    (or, keep=False, nothing does)."""
    with open(path, "ab" if keep else "wb") as f:
        f.truncate(size)


def limited(testcase, program):
    """argv that runs `program` under the memory limit. The address sanitizer reserves more
    address space than any limit leaves, so a sanitized build runs without one; everything else
    is checked the same."""
    path = testcase.require(program)
    with open(path, "rb") as f:
        if b"__asan_init" in f.read():
            return [path]
    return ["/bin/sh", "-c", 'ulimit -v %d && exec "$0" "$@"' % LIMIT_KB, path]


class TallixDamaged(TallixCase):
    def run_limited(self, **fields):
        nodedir = os.path.relpath(self.node(**fields), self.doordir)
        return self.start(limited(self, "tallix") + [nodedir + "/"], cwd=self.doordir)

    def test_an_oversized_journal_is_dropped_unread_and_the_vote_is_stored(self):
        write_apps(self.doordir, [App("Zed")], yesneeded=3)
        grow(os.path.join(self.doordir, "VOTING.JNL"), keep=False)
        started = time.monotonic()
        s = self.run_limited()
        self.through_form(s, "Zed")
        s.type("y")
        s.wait_for_text("Do you wish to leave a comment (Y/n)?")
        s.type("n")
        self.assertEqual(s.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 10)
        self.assertNotIn(b"Out of memory", s.raw_output())
        self.assertFalse(os.path.exists(os.path.join(self.doordir, "VOTING.JNL")))
        self.assertEqual(read_apps(self.doordir)[0]["yesvotes"], 1)
        self.assertEqual(invariant_faults(self.doordir), [])

    def test_an_oversized_config_counts_as_unreadable(self):
        write_apps(self.doordir, [App("Zed")])
        grow(os.path.join(self.doordir, "CONFIG.DAT"))
        s = self.run_limited()
        screen = s.wait_for_text("[Hit a key]")
        self.assertIn('Can\'t open "CONFIG.DAT" file!', screen.text)
        s.type("x")
        self.assertEqual(s.wait_exit(), 1)
        self.assertNotIn(b"Out of memory", s.raw_output())

    def test_a_drop_file_is_read_no_further_than_its_last_line(self):
        write_apps(self.doordir, [App("Zed")])
        nodedir = self.node()
        grow(os.path.join(nodedir, "XTRN.DAT"))
        started = time.monotonic()
        s = self.start(limited(self, "tallix") + [os.path.relpath(nodedir, self.doordir) + "/"],
                       cwd=self.doordir)
        self.through_form(s, "Zed")
        s.type("a")
        self.assertEqual(s.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 10)


class FormixDamaged(FormixCase):
    def test_an_oversized_journal_does_not_cost_the_applicant_the_form(self):
        from test_formix import write_apps as formix_write
        formix_write(self.doordir, ["Earlier Applicant"])
        grow(os.path.join(self.doordir, "VOTING.JNL"), keep=False)
        nodedir = os.path.relpath(self.node(), self.doordir)
        s = self.start(limited(self, "formix") + [nodedir + "/"], cwd=self.doordir)
        settled(s, (12, 3), "the city field")
        self.fill(s)
        s.type("n")
        s.wait_for_text(HIT)
        s.type(" ")
        self.assertEqual(s.wait_exit(), 0)
        self.assertNotIn(b"Out of memory", s.raw_output())
        apps = formix_apps(self.doordir)
        self.assertEqual([a["handle"] for a in apps], ["Earlier Applicant", "Ann Applicant"])
        self.assertEqual(apps[1]["city"], ANSWERS[0][1])
        self.assertEqual(read_config(self.doordir)[0], 2)
        self.assertFalse(os.path.exists(os.path.join(self.doordir, "VOTING.JNL")))
        self.assertEqual(invariant_faults(self.doordir), [])


class DialdexDamaged(DoorTestCase):
    def setUp(self):
        super().setUp()
        self.nodedir, _ = self.make_board(nodes=1, users=("Sysop",)).make_node(1)

    def run_limited(self):
        return self.start(limited(self, "dialdex"), cwd=self.nodedir)

    def test_colours_whose_twelve_lines_never_end_are_a_read_error(self):
        grow(os.path.join(self.nodedir, "COLORS.DAT"), keep=False)
        s = self.run_limited()
        self.assertEqual(s.wait_exit(timeout=10), 100)
        self.assertFalse(os.path.exists(os.path.join(self.nodedir, "DIALDEX.DAT")))

    def test_long_files_are_read_only_as_far_as_their_lines_go(self):
        with open(os.path.join(self.nodedir, "COLORS.DAT"), "wb") as f:
            f.write(b"".join(b"%3d%3d\r\n" % (n, 0) for n in range(1, 13)))
        grow(os.path.join(self.nodedir, "COLORS.DAT"))
        grow(os.path.join(self.nodedir, "XTRN.DAT"))
        started = time.monotonic()
        s = self.run_limited()
        s.wait_for_text("Command\u00bb")
        s.type("q")
        s.wait_for_text("Are you sure you wish to exit?")
        s.type("y")
        self.assertEqual(s.wait_exit(), 0)
        self.assertLess(time.monotonic() - started, 10)


if __name__ == "__main__":
    unittest.main()
