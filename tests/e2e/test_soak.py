"""The soak's short form: eight callers on one board for under a minute, with faults injected,
then the checker. The long form is scripts/soak (or tests/soak/run.py --minutes N)."""

import os
import shutil
import sys
import tempfile
import unittest

from harness import build_dir, source_dir

sys.path.insert(0, os.path.join(source_dir(), "tests", "soak"))
import run as soakrun  # noqa: E402


class Soak(unittest.TestCase):
    def test_eight_callers_with_faults_lose_nothing(self):
        build = build_dir()
        seconds = float(os.environ.get("SOAK_SECONDS", "45"))
        seed = int(os.environ.get("SOAK_SEED", "7"))
        root = tempfile.mkdtemp(prefix="soak-")
        report = soakrun.soak(build, seconds, seed, 0.2, root)
        print(soakrun.checker.summary_line(report, seed))
        if report["problems"]:
            self.fail("board kept in %s:\n%s" % (root, "\n".join(report["problems"][:40])))
        shutil.rmtree(root, ignore_errors=True)
        # The faults happened and the callers did their work.
        self.assertGreater(sum(report["faults"].values()), 0)
        for program in ("tallix", "formix", "dialdex"):
            self.assertGreater(report["runs"].get(program, 0), 0, program)


if __name__ == "__main__":
    unittest.main()
