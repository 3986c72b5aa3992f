"""The shared directories of a board as real boards have them: nodes that run as several Unix
users of one group under umask 022, a co-user who plants links, and a node stopped while it
holds a lock."""

import grp
import os
import pwd
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from dialdexlistfiles import BUILTIN, MENU, DialdexListCase, read
from harness import patience, start_helper
from test_tallix import App, TallixCase, read_apps, read_config, write_apps

ADD_BOARD = "ay5551234567\rShared BBS\r2400\rv32\rny"
BUSY_DIALDEX = "Another node is saving the board list"
BUSY_KIT = "Another node is busy with these files"

GROUP = "doorsboard"
USERS = ("doorsnodea", "doorsnodeb")


def hold_lock(test, path):
    """A node that took the lock on `path` and was then stopped (SIGSTOP): the process, ended
    when the test ends."""
    holder = start_helper(
        test,
        [sys.executable, "-c",
         "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'a+b')\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "time.sleep(600)\n", path],
        stdout=subprocess.PIPE)
    assert holder.stdout.readline() == b"held\n"
    os.kill(holder.pid, signal.SIGSTOP)
    return holder


class StoppedNode:
    """Mixin: a stopped node holding a lock for the whole test."""

    def stopped_holder(self, path):
        return hold_lock(self, path)


def lock_waits(log, name):
    """The waits for the lock file `name` that the doors' wait log (DOORS_WAITLOG) tells of:
    (began, ended, outcome) each, in wall-clock seconds (to the millisecond), outcome "" when
    the lock was taken, else "ended" or "gave up"."""
    waits = []
    with open(log) as f:
        for line in f.read().splitlines():
            ended, _program, _pid, _node, ms, what = line.split(" ", 5)
            if what.split(" ", 1)[0] == name:
                waits.append((float(ended) - int(ms) / 1000, float(ended), what[len(name):].strip()))
    return waits


class DialdexWaits(DialdexListCase, StoppedNode):
    """A save that meets DIALDEX.LCK held by a stopped node: the caller is told after 2 s, and at
    the limit it gives up with exit code 33. The quit's save is the way out's own: neither the
    host's signal nor the caller's hangup throws the confirmed board away while the other node
    may still let go; after the signal it waits 2 s more at most. The list on file stays whole
    every time. The door's times come from its wait log: a loaded machine may be late to show
    the test what the door did, but cannot move when the door did it."""

    def saving_against_a_stopped_node(self, env=None):
        nodedir = self.node(data=BUILTIN)
        holder = self.stopped_holder(os.path.join(nodedir, "DIALDEX.LCK"))
        self.waitlog = os.path.join(os.path.dirname(nodedir), "waits.log")
        s = self.start_door("dialdex", nodedir, env=dict(env or {}, DOORS_WAITLOG=self.waitlog))
        s.wait_for_text(MENU)
        s.type(ADD_BOARD)
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        s.type("qy")
        s.wait_for_output(b"Updating data files...\r\n", timeout=5)
        s.wait_for_output(BUSY_DIALDEX.encode(), timeout=5)
        self.told = time.time()   # no earlier than the door told it
        s.wait_for_text(BUSY_DIALDEX)
        return nodedir, s, holder

    def the_wait(self):
        """The run's one wait for the lock, (began, ended, outcome), once it is over; checks that
        the caller was told of it 2 s into it."""
        (wait,) = lock_waits(self.waitlog, "DIALDEX.LCK")
        told_after = self.told - wait[0]
        self.assertGreater(told_after, 1.9)
        self.assertLess(told_after, 3.0)
        return wait

    @staticmethod
    def end_run(s, how):
        if how == "hangup":
            s.hangup()
        else:
            os.kill(s.door_pid, getattr(signal, how))

    def test_the_quit_save_outlasts_the_host_or_the_caller_ending_the_run(self):
        for how in ("SIGHUP", "SIGTERM", "hangup"):
            with self.subTest(how=how):
                nodedir, s, holder = self.saving_against_a_stopped_node()
                self.end_run(s, how)
                time.sleep(0.3)   # a door that dropped the save at the end would end now
                let_go = time.time()
                holder.kill()  # the other node's save is over
                self.assertEqual(s.wait_exit(timeout=5), 0)
                self.assertIn(b"5551234567", read(os.path.join(nodedir, "DIALDEX.DAT")))
                _, ended, outcome = self.the_wait()
                # The lock was taken once the other node let go, not before.
                self.assertEqual(outcome, "")
                self.assertGreater(ended, let_go - 0.002)

    def test_after_the_hosts_signal_the_save_waits_the_busy_time_at_most(self):
        nodedir, s, _ = self.saving_against_a_stopped_node()
        signalled = time.time()
        os.kill(s.door_pid, signal.SIGTERM)
        self.assertEqual(s.wait_exit(timeout=5), 33)
        _, ended, outcome = self.the_wait()
        self.assertEqual(outcome, "gave up")
        self.assertGreater(ended - signalled, 1.9)
        self.assertLess(ended - signalled, 3.0)
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)

    def test_the_wait_gives_up_at_the_limit(self):
        nodedir, s, _ = self.saving_against_a_stopped_node(env={"DOORS_LOCKLIMIT": "3.5"})
        self.assertEqual(s.wait_exit(timeout=5), 33)
        self.assertIn("Another node has held the board list too long", s.text())
        self.assertIn("DIALDEX.LCK", s.text())
        began, ended, outcome = self.the_wait()
        self.assertEqual(outcome, "gave up")
        self.assertGreater(ended - began, 3.499)
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)


class DialdexThingsInTheWay(DialdexListCase):
    """A directory a group member left at DIALDEX.TMP does not stop saves; one at DIALDEX.LCK
    is named to the caller, and the list on file stays."""

    def save(self, nodedir, phone="5551234567"):
        s = self.start_door("dialdex", nodedir)
        s.wait_for_text(MENU)
        s.type(ADD_BOARD.replace("5551234567", phone))
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        s.type("qy")
        return s, s.wait_exit(timeout=10)

    def test_a_directory_at_the_temporary_name(self):
        nodedir = self.node(data=BUILTIN)
        os.mkdir(os.path.join(nodedir, "DIALDEX.TMP"))
        for phone in ("5551234567", "5559876543"):
            _, code = self.save(nodedir, phone)
            self.assertEqual(code, 0)
            self.assertIn(phone.encode(), read(os.path.join(nodedir, "DIALDEX.DAT")))
        self.assertTrue(os.path.isdir(os.path.join(nodedir, "DIALDEX.TMP")))
        self.assertEqual([n for n in os.listdir(nodedir) if n.startswith("DIALDEX.TMP.")], [])

    def test_a_directory_at_the_lock_name(self):
        nodedir = self.node(data=BUILTIN)
        os.mkdir(os.path.join(nodedir, "DIALDEX.LCK"))
        s, code = self.save(nodedir)
        self.assertEqual(code, 5)
        self.assertIn("DIALDEX.LCK", s.text())
        self.assertEqual(read(os.path.join(nodedir, "DIALDEX.DAT")), BUILTIN)


class TallixWaits(TallixCase, StoppedNode):
    def test_the_wait_for_the_voting_lock_is_told_and_gives_up_with_3(self):
        write_apps(self.doordir, [App("Zed")])
        before = read_apps(self.doordir)
        self.stopped_holder(os.path.join(self.doordir, "VOTING.LCK"))
        s = self.start_door("tallix", self.node(), env={"DOORS_LOCKLIMIT": "3"})
        began = time.monotonic()
        s.wait_for_text(BUSY_KIT, timeout=5)
        self.assertGreater(time.monotonic() - began, 1.5)
        self.assertEqual(s.wait_exit(timeout=5), 3)
        self.assertIn("Another node has held these files too long", s.text())
        self.assertEqual(read_apps(self.doordir), before)
        self.assertEqual(read_config(self.doordir)[0], 1)

    def test_sigterm_ends_the_wait_at_once(self):
        write_apps(self.doordir, [App("Zed")])
        self.stopped_holder(os.path.join(self.doordir, "VOTING.LCK"))
        waitlog = os.path.join(self.tmp, "waits.log")
        s = self.start_door("tallix", self.node(), env={"DOORS_WAITLOG": waitlog})
        s.wait_for_text(BUSY_KIT, timeout=5)
        signalled = time.time()
        os.kill(s.door_pid, signal.SIGTERM)
        self.assertEqual(s.wait_exit(timeout=5), 0)
        # When the door ended its wait, by its own log: a loaded machine may be late to show
        # the end (a sanitizer's check at exit, the host's bookkeeping), not the door.
        ((_, ended, outcome),) = lock_waits(waitlog, "VOTING.LCK")
        self.assertEqual(outcome, "ended")
        self.assertLess(ended - signalled, 1.0)

    def test_end_of_a_pipe_before_or_during_the_wait_is_a_hangup(self):
        # FORMIX takes the lock before it reads a key: the caller's pipe may have closed before
        # the wait began, or close while it goes on. Either way the caller is gone: exit 0 at
        # once, nothing written.
        write_apps(self.doordir, [App("Zed")])
        before = read_apps(self.doordir)
        self.stopped_holder(os.path.join(self.doordir, "VOTING.LCK"))
        nodedir = self.node()
        for during in (False, True):
            with self.subTest(during=during):
                door = start_helper(self, [self.require("formix"), "--io=pipe", nodedir + "/"],
                                    cwd=self.doordir, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE)
                # During the wait: once the door has told the caller of it, however long a
                # loaded machine took to start the door.
                out = read_until(door.stdout, BUSY_KIT.encode("cp437"), 5) if during else b""
                door.stdin.close()
                began = time.monotonic()
                out += door.stdout.read()
                self.assertEqual(door.wait(10), 0, out)
                self.assertLess(time.monotonic() - began, patience(1.0))
                self.assertEqual(BUSY_KIT in out.decode("cp437"), during)
                self.assertEqual(read_apps(self.doordir), before)


def read_until(pipe, data, timeout):
    """What comes through a door's output pipe up to and with `data`, as it comes."""
    got = b""
    deadline = time.monotonic() + patience(timeout)
    while data not in got:
        ready, _, _ = select.select([pipe], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(pipe.fileno(), 4096) if ready else b""
        if not chunk:
            raise AssertionError("no %r from the door (%s); it wrote %r"
                                 % (data, "it ended" if ready else "timed out", got))
        got += chunk
    return got


def ensure_users():
    """The board's group and two node users in it (made once, kept for later runs)."""
    try:
        grp.getgrnam(GROUP)
    except KeyError:
        subprocess.run(["groupadd", GROUP], check=True)
    for user in USERS:
        try:
            pwd.getpwnam(user)
        except KeyError:
            subprocess.run(["useradd", "-M", "-N", "-g", GROUP, "-s", "/usr/sbin/nologin", user],
                           check=True)


def as_user(user, argv):
    """argv run as `user` with umask 022, exec'd so that signals reach the program itself."""
    pw = pwd.getpwnam(user)
    script = "umask 022; exec \"$@\""
    return ["setpriv", "--reuid=%d" % pw.pw_uid, "--regid=%d" % pw.pw_gid, "--init-groups",
            "--", "/bin/sh", "-c", script, "sh"] + list(argv)


def share_with_group(root):
    """What the guide tells a sysop: the board's tree belongs to the group, directories setgid
    and group-writable, files group-readable and -writable."""
    gid = grp.getgrnam(GROUP).gr_gid
    for top, dirs, files in os.walk(root):
        os.chown(top, -1, gid)
        os.chmod(top, 0o2775)
        for f in files:
            p = os.path.join(top, f)
            os.chown(p, -1, gid, follow_symlinks=False)
            if not os.path.islink(p):
                os.chmod(p, 0o664)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


@unittest.skipUnless(os.geteuid() == 0, "needs root to make the board's Unix users (useradd)")
class SeveralUsers:
    """Mixin for cases run as two node users of one group; the victim's private file lives in
    the second user's private directory."""

    def setup_users(self):
        ensure_users()
        os.chmod(self.tmp, 0o755)
        self.victimdir = tempfile.mkdtemp(prefix="dtprivate")
        self.addCleanup(shutil.rmtree, self.victimdir, ignore_errors=True)
        self.victim = os.path.join(self.victimdir, "diary.txt")
        with open(self.victim, "wb") as f:
            f.write(b"private words\n")
        b = pwd.getpwnam(USERS[1])
        for p in (self.victimdir, self.victim):
            os.chown(p, b.pw_uid, b.pw_gid)
        os.chmod(self.victim, 0o600)

    def plant(self, directory, names):
        """The first user plants links to the victim's file at the given names."""
        a = pwd.getpwnam(USERS[0])
        for name in names:
            p = os.path.join(directory, name)
            os.symlink(self.victim, p)
            os.chown(p, a.pw_uid, a.pw_gid, follow_symlinks=False)

    def assert_victim_untouched(self):
        with open(self.victim, "rb") as f:
            self.assertEqual(f.read(), b"private words\n")
        self.assertEqual(mode(self.victim), 0o600)

    def door_as(self, user, name, nodedir=None, **kwargs):
        path = self.require_for_anyone(name)
        cwd = nodedir if name == "dialdex" else self.doordir
        argv = [path]
        if name != "dialdex":
            argv.append(os.path.relpath(nodedir, cwd).rstrip("/") + "/")
        return self.start(as_user(user, argv), cwd=cwd, **kwargs)


class DialdexUsersCase(DialdexListCase, SeveralUsers):
    """Dialdex run as the board's two node users; no tests of its own."""

    def setUp(self):
        super().setUp()
        self.setup_users()

    def add_and_save(self, user, nodedir, phone):
        s = self.door_as(user, "dialdex", nodedir)
        s.wait_for_text(MENU)
        s.type(ADD_BOARD.replace("5551234567", phone))
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        s.type("qy")
        return s.wait_exit(timeout=10)


class DialdexAsTwoUsers(DialdexUsersCase):

    def test_the_second_user_saves_into_what_the_first_created(self):
        nodedir = self.node()
        share_with_group(os.path.dirname(nodedir))
        self.assertEqual(self.add_and_save(USERS[0], nodedir, "5551110000"), 0)
        for name in ("DIALDEX.DAT", "DIALDEX.LCK", "COLORS.DAT"):
            self.assertEqual(mode(os.path.join(nodedir, name)), 0o664, name)
        self.assertEqual(self.add_and_save(USERS[1], nodedir, "5552220000"), 0)
        saved = read(os.path.join(nodedir, "DIALDEX.DAT"))
        self.assertIn(b"5551110000", saved)
        self.assertIn(b"5552220000", saved)

    def test_a_link_planted_at_the_temporary_name_is_not_written_through(self):
        nodedir = self.node(data=BUILTIN)
        share_with_group(os.path.dirname(nodedir))
        self.plant(nodedir, ["DIALDEX.TMP"])
        self.assertEqual(self.add_and_save(USERS[1], nodedir, "5553330000"), 0)
        self.assert_victim_untouched()
        listpath = os.path.join(nodedir, "DIALDEX.DAT")
        self.assertFalse(os.path.islink(listpath))
        self.assertIn(b"5553330000", read(listpath))
        self.assertEqual(mode(listpath), 0o664)

    def test_a_link_put_in_place_of_the_shared_list_is_not_followed(self):
        nodedir = self.node()
        shared = os.path.join(self.tmp, "DIALDEX")
        os.mkdir(shared)
        os.symlink("../../DIALDEX/DIALDEX.DAT", os.path.join(nodedir, "DIALDEX.DAT"))
        share_with_group(os.path.dirname(nodedir))
        share_with_group(shared)
        self.plant(shared, ["DIALDEX.DAT"])       # the sysop's link now leads to another link
        s = self.door_as(USERS[1], "dialdex", nodedir)
        self.assertNotEqual(s.wait_exit(timeout=10), 0)
        self.assertIn("DIALDEX.DAT", s.text())
        self.assert_victim_untouched()
        self.assertTrue(os.path.islink(os.path.join(shared, "DIALDEX.DAT")))


class TallixAsTwoUsers(TallixCase, SeveralUsers):
    def setUp(self):
        super().setUp()
        self.setup_users()
        self.board.door_started(2, callerno=1)   # the sysop is on line, to be told

    def vote(self, user, ballots):
        """A run as `user` that votes key on each (handle, key) in turn."""
        s = self.door_as(user, "tallix", self.node())
        for handle, key in ballots:
            self.through_form(s, handle)
            s.type(key)
            self.wait_ballot_gone(s)
        return s.wait_exit(timeout=10)

    def test_decisions_by_two_users_reach_the_sysop_and_write_nothing_through_links(self):
        write_apps(self.doordir, [App("First", yes=2), App("Second", yes=2)], yesneeded=3)
        share_with_group(self.tmp)
        self.plant(self.doordir, ["UTEMP.DAT", "VTEMP.DAT", "CTEMP.DAT", "CONFIG.NEW",
                                  "VOTING.JNT"])
        self.assertEqual(self.vote(USERS[1], [("First", "y"), ("Second", "a")]), 0)
        self.assert_victim_untouched()
        msgs = self.board.user_msg_path(1)
        self.assertEqual(mode(msgs), 0o664)
        self.assertEqual(self.vote(USERS[0], [("Second", "y")]), 0)
        with open(msgs, "rb") as f:
            told = f.read()
        self.assertIn(b"First has been voted in!", told)
        self.assertIn(b"Second has been voted in!", told)
        self.assertEqual(read_apps(self.doordir), [])
        self.assertEqual(read_config(self.doordir)[0], 0)
        for name in ("USERVOTE.DAT", "CONFIG.DAT", "VOTING.LCK"):
            path = os.path.join(self.doordir, name)
            self.assertFalse(os.path.islink(path), name)
            self.assertEqual(mode(path), 0o664, name)
        self.assert_victim_untouched()


if __name__ == "__main__":
    unittest.main()
