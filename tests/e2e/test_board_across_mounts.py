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
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import build_dir, program, source_dir
from harness.glustervolume import LOCK_WAIT, GlusterVolume
from votingcheck import invariant_faults, read_applications

sys.path.insert(0, os.path.join(source_dir(), "tests", "soak"))
import run as soakrun  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS", "40"))
SEED = int(os.environ.get("SOAK_SEED", "21"))
# More applicants than the usual mix: FORMIX's appends from both mounts are what a stale
# client cache loses first.
MIX = "sysop=1,applicant=5,member=4,cosysop=1"
NODES = 12
# Longer than GlusterFS's default client caches keep a size or a name (1 s).
CACHE_EXPIRED = 1.5
# Set-up (after waiting for another run's volume), the soak and the teardown must end within
# this, whatever happens.
LIMIT = LOCK_WAIT + SECONDS + 240


def tuned():
    return os.environ.get("DOORS_GLUSTER_DEFAULTS", "") != "1"


class _Overrun(Exception):
    pass


def _overrun(signum, frame):
    raise _Overrun("the test ran past %d s" % LIMIT)


class _OnVolume(unittest.TestCase):
    """A class's tests share one volume, made before the first and taken down after the last."""
    TUNED = True
    SECONDS = LIMIT

    @classmethod
    def setUpClass(cls):
        # The alarm raises inside whatever is running, so that the volume is always taken down.
        signal.signal(signal.SIGALRM, _overrun)
        signal.alarm(int(cls.SECONDS))
        cls.volume = GlusterVolume(tempfile.gettempdir(), tuned=cls.TUNED)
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


class BoardAcrossMounts(_OnVolume):
    TUNED = tuned()

    def probe(self, *args):
        doorhost = os.path.join(source_dir(), "tools", "doorhost")
        return [sys.executable, doorhost, "probe"] + list(args)

    def assert_verdict(self, p):
        print(p.stdout)
        if tuned():
            self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
            self.assertIn("All 6 checks held", p.stdout)
        else:
            self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
            self.assertIn("FAILED  size and content seen after the other's unlock", p.stdout)
        self.assertIn("yes     the doors' own check sees the other side's change", p.stdout)

    def test_probe_verdict_on_one_machine_and_across_two(self):
        first, second = self.volume.mounts
        self.assert_verdict(subprocess.run(self.probe(first, second), capture_output=True,
                                           text=True, timeout=120))
        # The second machine's side listens (here on loopback) and the first connects to it.
        listener = subprocess.Popen(self.probe("--listen", "127.0.0.1:0", second),
                                    stdout=subprocess.PIPE, text=True)
        try:
            banner = listener.stdout.readline() + listener.stdout.readline()
            port, token = re.search(r"THIS-HOST:(\d+) --token (\w+)", banner).groups()
            self.assert_verdict(subprocess.run(
                self.probe("--peer", "127.0.0.1:" + port, "--token", token, first),
                capture_output=True, text=True, timeout=120))
            self.assertEqual(listener.wait(timeout=30), 0)
        finally:
            if listener.poll() is None:
                listener.kill()
            listener.wait()
            listener.stdout.close()
        self.assertEqual([n for n in os.listdir(first) if n.startswith(".doorprobe-")], [])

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


class StaleViewRefused(_OnVolume):
    """With GlusterFS's default options a mount keeps the voting files' old size and counters
    for a while after the other mount's append; the next append through it must be refused,
    not written over the other one's application."""
    TUNED = False
    SECONDS = LOCK_WAIT + 120

    def test_append_through_a_stale_mount_is_refused(self):
        driver = program("votingnode")
        first, second = (os.path.join(m, "DOOR") for m in self.volume.mounts)
        os.mkdir(first)
        subprocess.run([driver, "seed", first, "2"], check=True, timeout=30)
        log = os.path.join(self.volume.root, "apply.log")

        def apply(directory, handle):
            return subprocess.run([driver, "apply", directory, handle, "1", log],
                                  timeout=30).returncode

        stored, refused = ["Seed0", "Seed1"], []
        for r in range(5):
            # Each round starts once what the mounts cached has expired (about a second); then
            # the second mount looks at the files, the first appends, and the second appends.
            time.sleep(CACHE_EXPIRED)
            subprocess.run([driver, "step", second], check=True, timeout=30,
                           stdout=subprocess.DEVNULL)
            self.assertEqual(apply(first, "First%d-" % r), 0)
            stored.append("First%d-0" % r)
            code = apply(second, "Second%d-" % r)
            self.assertIn(code, (0, 1))
            (stored if code == 0 else refused).append("Second%d-0" % r)
        # What is on the brick is what the volume holds, whatever either mount cached.
        brick = os.path.join(self.volume.brick(), "DOOR")
        self.assertEqual(invariant_faults(brick), [])
        self.assertEqual(sorted(a["handle"] for a in read_applications(brick)), sorted(stored))
        self.assertTrue(refused, "no append through the stale mount was refused")


if __name__ == "__main__":
    unittest.main()
