"""The doors' own command line, as a sysop meets it at a shell or in a host's settings:
--help and --version, an unknown option, the usage error, and paths in messages."""

import os
import re
import tempfile
import unittest

from harness import DoorTestCase, PtyProcess, source_dir

DOORS = ("tallix", "formix", "dialdex")


class CommandLine(DoorTestCase):
    def run_in_empty_dir(self, door, *args, keys=None):
        """The door on a terminal of its own in an empty directory; its output, exit code and
        what the directory holds afterwards. No key is typed unless `keys` says so."""
        here = tempfile.mkdtemp(prefix="empty-", dir=self.tmp)
        with PtyProcess([self.require(door)] + list(args), cwd=here,
                        env={"QTRXNODE": ""}) as p:
            if keys is not None:
                p.read_until(keys[0], timeout=5)
                p.write(keys[1])
            code = p.wait(timeout=5)
            p.read_for(0.1)
            return p.output.decode("cp437"), code, sorted(os.listdir(here))

    def test_help_and_version_print_and_end_without_a_key_or_a_file(self):
        for door in DOORS:
            for option, expect in (("--help", "Usage: %s [OPTION]..." % door),
                                   ("-h", "Exit status:"),
                                   ("--version", "%s 1." % door)):
                with self.subTest(door=door, option=option):
                    out, code, files = self.run_in_empty_dir(door, option)
                    self.assertEqual(code, 0, out)
                    self.assertIn(expect, out)
                    self.assertEqual(files, [])

    def test_an_unknown_option_is_refused_with_the_usage_line(self):
        for door in DOORS:
            for option, error in (("--frobnicate", "unknown option '--frobnicate'"),
                                  ("--io=carrier-pigeon", "unknown I/O mode 'carrier-pigeon'")):
                with self.subTest(door=door, option=option):
                    out, code, files = self.run_in_empty_dir(door, option)
                    self.assertEqual(code, 1, out)
                    self.assertIn("%s: %s" % (door, error), out)
                    self.assertIn("Usage: %s [--io=MODE]" % door, out)
                    self.assertEqual(files, [])

    def test_the_usage_error_says_that_it_waits_for_a_key(self):
        for door, name in (("tallix", "TALLIX"), ("formix", "FORMIX")):
            for args, first in (((), "Usage: %s <Node Directory>" % name),
                                (("A", "B"), "Too many parameters. Usage: %s <Node Directory>" % name)):
                with self.subTest(door=door, args=args):
                    out, code, files = self.run_in_empty_dir(
                        door, *args, keys=(b"Press any key to exit.", b"x"))
                    self.assertEqual(code, 1)
                    self.assertEqual([l for l in out.splitlines() if l], [first, "Press any key to exit."])
                    self.assertEqual(files, [])

    def test_the_man_pages_document_every_option_and_exit_code_of_help(self):
        for door in DOORS:
            with self.subTest(door=door):
                out, code, _ = self.run_in_empty_dir(door, "--help")
                with open(os.path.join(source_dir(), "docs", "man", door + ".1")) as f:
                    page = f.read().replace("\\-", "-")
                options = re.findall(r"^  (-[-\w]+)", out, re.M)
                codes = re.findall(r"^  (\d+)\b", out, re.M)
                self.assertIn("--io", " ".join(options))
                for option in options:
                    self.assertIn(option.split("=")[0], page, option)
                for number in codes:
                    self.assertRegex(page, r"\.B [\d, ]*\b%s\b" % number, number)

    def test_paths_in_messages_use_linux_separators(self):
        missing = os.path.join(self.tmp, "no", "node1")
        for door in ("tallix", "formix"):
            with self.subTest(door=door):
                out, code, _ = self.run_in_empty_dir(door, missing)
                self.assertEqual(code, 1)
                self.assertEqual(out.strip(), "Can't open %s/XTRN.DAT" % missing)


if __name__ == "__main__":
    unittest.main()
