"""A board across machines: the board's directories on a GlusterFS volume of the test's own,
mounted twice on this machine, the two mounts standing for two machines. The soak's callers run
with the odd nodes on one mount and the even nodes on the other (FORMIX appends, TALLIX votes
and decisions, Dialdex adds and deletes, node messages across the mounts, a node stopped while it
holds a lock), and the soak's checker finds nothing confirmed lost. The probe's verdict on the
two mounts is checked too.

The volume and mounts use the guide's settings (client caches off). DOORS_GLUSTER_DEFAULTS=1
runs the same test on a volume and mounts with GlusterFS's default options instead, which shows
what those cost. Needs root, /dev/fuse and GlusterFS (scripts/setup installs it): without them
the test fails."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from harness import build_dir, source_dir
from harness.glustervolume import GlusterVolume

sys.path.insert(0, os.path.join(source_dir(), "tests", "soak"))
import run as soakrun  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS", "40"))
SEED = int(os.environ.get("SOAK_SEED", "21"))
# More applicants than the usual mix: FORMIX's appends from both mounts are what a stale
# client cache loses first.
MIX = "sysop=1,applicant=5,member=4,cosysop=1"
NODES = 12
# Set-up, the soak and the teardown must end within this, whatever happens.
LIMIT = SECONDS + 240


def tuned():
    return os.environ.get("DOORS_GLUSTER_DEFAULTS", "") != "1"


class _Overrun(Exception):
    pass


def _overrun(signum, frame):
    raise _Overrun("the test ran past %d s" % LIMIT)


class BoardAcrossMounts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The alarm raises inside whatever is running, so that the volume is always taken down.
        signal.signal(signal.SIGALRM, _overrun)
        signal.alarm(int(LIMIT))
        cls.volume = GlusterVolume(tempfile.gettempdir(), tuned=tuned())
        try:
            cls.volume.start()
        except BaseException:
            cls.volume.close()
            signal.alarm(0)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.volume.close()
        finally:
            signal.alarm(0)

    def test_probe_verdict(self):
        doorhost = os.path.join(source_dir(), "tools", "doorhost")
        p = subprocess.run([sys.executable, doorhost, "probe"] + self.volume.mounts,
                           capture_output=True, text=True, timeout=120)
        print(p.stdout)
        if tuned():
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            self.assertIn("All 6 checks held", p.stdout)
        else:
            self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
            self.assertIn("FAILED  size and content seen after the other's unlock", p.stdout)

    def test_board_work_through_two_mounts_loses_nothing(self):
        first, second = self.volume.mounts
        root = os.path.join(first, "board")
        os.mkdir(root)
        report = soakrun.soak(build_dir(), SECONDS, SEED, 0.2, root, nodes=NODES, mix=MIX,
                              views=[os.path.join(second, "board")], busy_allowed=True)
        print(soakrun.checker.summary_line(report, SEED))
        if report["problems"]:
            kept = tempfile.mkdtemp(prefix="board-across-mounts-")
            shutil.copytree(root, os.path.join(kept, "board"), symlinks=True,
                            ignore_dangling_symlinks=True)
            self.fail("board copied to %s:\n%s" % (kept, "\n".join(report["problems"][:40])))
        for program in ("tallix", "formix", "dialdex"):
            self.assertGreater(report["runs"].get(program, 0), 0, program)
        self.assertGreater(report["applications"], 0)


if __name__ == "__main__":
    unittest.main()
