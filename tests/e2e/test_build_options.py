"""A sysop's build: the doors and doorhost configure without GoogleTest or Google Benchmark."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness


class DoorsAlone(unittest.TestCase):
    def test_doors_configure_without_the_test_libraries(self):
        build = tempfile.mkdtemp(prefix="dt-build-")
        self.addCleanup(shutil.rmtree, build, ignore_errors=True)
        out = subprocess.run(
            ["cmake", "-S", harness.source_dir(), "-B", build, "-G", "Ninja", "-DDOORS_TESTS=OFF",
             # As on a machine that has neither library.
             "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertRegex(out.stdout, r"Doors: (linked as static executables|this toolchain links "
                                     r"no static executable)")
        targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"],
                                 capture_output=True, text=True, check=True, timeout=60).stdout
        names = {os.path.basename(line.split(":")[0]) for line in targets.splitlines()}
        self.assertLessEqual({"tallix", "formix", "dialdex"}, names)
        self.assertTrue(os.path.exists(os.path.join(build, "tools", "doorhost")))
        self.assertFalse([n for n in names if n.endswith("_tests") or n.startswith("bench_")])


if __name__ == "__main__":
    unittest.main()
