"""The kit's key wait on a real pseudo-terminal: a caller who hangs up, or a host that ends the
door, at any key wait ends it within a second, with exit code 0, the exit hooks run and the
terminal put back as it was; the wait blocks instead of spinning."""

import fcntl
import os
import pty
import select
import signal
import termios
import time
import unittest

from harness import DoorTestCase


def cpu_seconds(pid):
    """CPU time of a process so far (scheduler statistics, nanoseconds)."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


class PtyDoor:
    """kitdriver started on a pseudo-terminal of its own, as its controlling terminal."""

    def __init__(self, driver, nodedir, mode, *args):
        self.master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.execv(driver, [driver, nodedir.rstrip("/") + "/", mode] + list(args))
            finally:
                os._exit(127)
        self.output = b""
        self.status = None

    def read_until(self, data, timeout=5.0):
        end = time.monotonic() + timeout
        while data not in self.output:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r in %r" % (data, self.output[-300:]))
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                try:
                    self.output += os.read(self.master, 4096)
                except OSError:
                    raise AssertionError("terminal closed before %r" % data)

    def wait_exit(self, timeout):
        """Exit code, or None when the program is still running after timeout seconds."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.01)
        return None

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except OSError:
                pass
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class KeyWaitEnd(DoorTestCase):
    def setUp(self):
        super().setUp()
        self.driver = self.require("kitdriver")
        self.board = self.make_board(nodes=2)
        self.nodedir, _ = self.board.make_node(1, pagelines=24)

    def start_driver(self, mode="echo", *args, ready=b"\x1b[0m"):
        door = PtyDoor(self.driver, self.nodedir, mode, *args)
        self.addCleanup(door.close)
        door.read_until(ready)
        return door

    def assert_ended_in_order(self, door, how):
        started = time.monotonic()
        code = door.wait_exit(timeout=1.0)
        self.assertEqual(code, 0, "%s: still running or wrong exit after a second" % how)
        self.assertLess(time.monotonic() - started, 1.0)
        with open(os.path.join(self.nodedir, "EXITED")) as f:
            self.assertEqual(f.read(), "exit hook ran\n")

    def test_host_signals_end_the_wait_and_restore_the_terminal(self):
        for signo in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=signo):
                marker = os.path.join(self.nodedir, "EXITED")
                if os.path.exists(marker):
                    os.unlink(marker)
                door = self.start_driver()
                os.write(door.master, b"x")
                door.read_until(b"x")
                during = termios.tcgetattr(door.slave)
                self.assertFalse(during[3] & termios.ECHO, "raw mode at the key wait")
                os.kill(door.pid, signo)
                self.assert_ended_in_order(door, signal.Signals(signo).name)
                self.assertEqual(termios.tcgetattr(door.slave), door.before)

    def test_caller_hangs_up_at_the_page_pause(self):
        door = self.start_driver("pause", ready=b"[Hit a key] ")
        os.close(door.master)  # the caller's line drops: reads end
        door.master = -1
        self.assert_ended_in_order(door, "hangup at the page pause")

    def test_caller_hangs_up_at_a_prompt(self):
        door = self.start_driver()
        time.sleep(0.2)
        os.close(door.master)
        door.master = -1
        self.assert_ended_in_order(door, "hangup at a key wait")

    def test_the_wait_blocks(self):
        door = self.start_driver()
        os.write(door.master, b"k")
        door.read_until(b"k")
        used = cpu_seconds(door.pid)
        time.sleep(1.0)
        self.assertLess(cpu_seconds(door.pid) - used, 0.01, "CPU spent idling at a key wait")
        os.write(door.master, b"q")
        self.assertEqual(door.wait_exit(timeout=2.0), 0)


if __name__ == "__main__":
    unittest.main()
