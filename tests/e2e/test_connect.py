"""doorhost as a sysop installs it and as inetd, systemd or socat run it: `doorhost init` makes a
board, `doorhost connect` gives each connection a free node of it, and its errors are one line.
The host is the one `cmake --install` puts in place, run with no PATH at all."""

import os
import pwd
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import CTRL_P, CTRL_U, DoorTestCase
from harness.patience import patience
from test_telnet import SocketDoor, TelnetCase, telnet_client
import test_formix as formix
import test_tallix as tallix
from dialdexlistfiles import MENU, read, read_boards

_installed = None


def installed():
    """The prefix this build is installed in (once per test run): bin/doorhost and the doors."""
    global _installed
    if _installed is None:
        prefix = tempfile.mkdtemp(prefix="dt-install-")
        subprocess.run(["cmake", "--install", harness.build_dir(), "--prefix", prefix],
                       check=True, capture_output=True, timeout=120)
        _installed = prefix
    return _installed


def doorhost():
    return os.path.join(installed(), "bin", "doorhost")


def run_host(*args, **kwargs):
    """The installed doorhost with an empty environment: no PATH, no HOME."""
    return subprocess.run([doorhost(), *args], env={}, capture_output=True, text=True,
                          timeout=patience(30), **kwargs)


def init_board(root, nodes, *extra):
    out = run_host("init", root, "--nodes", str(nodes), *extra)
    if out.returncode != 0:
        raise AssertionError("doorhost init: %s" % out.stderr)
    return harness.Board(root, nodes=nodes)


def write_profile(path, **values):
    with open(path, "w") as f:
        f.write("".join("%s = %s\n" % (k.replace("_", "-"), v) for k, v in values.items()))
    return path


MEMBER = dict(name="Mel Member", number=3, level=50, terminal="Yes")


class SkeletonBoard(TelnetCase):
    """A board made by `doorhost init` runs each door's whole job through `doorhost connect`,
    with nothing else set up."""

    def connect_door(self, board_dir, door, first, profile=None):
        argv = [doorhost(), "connect", board_dir, door]
        if profile:
            argv += ["--profile", profile]
        door_proc = SocketDoor(argv, self.tmp, env={"PATH": ""})
        self.addCleanup(door_proc.close)
        s = self.start([telnet_client(self), "127.0.0.1", str(door_proc.port)], cwd=self.tmp)
        s.wait_for_text(first)
        return s, door_proc

    def apply(self, root, profile=None):
        """A new user's whole application through FORMIX."""
        s, door = self.connect_door(root, "formix", "Welcome, new caller!", profile)
        s.wait_for_text(formix.HIT)
        self.answer(s, False, " ")
        s.wait_for_text("Ballotine Info-Form")
        self.answer(s, False, *[value for _, value, _, _ in formix.ANSWERS])
        s.wait_for_text("Are you a Sysop?")
        self.answer(s, False, "n")
        s.wait_for_text(formix.HIT)
        self.answer(s, False, " ")
        s.wait_for_text("Thank you!")
        self.assertEqual(door.wait(), 0)

    def test_formix_through_door32(self):
        root = os.path.join(self.tmp, "bbs")
        board = init_board(root, 1)
        profile = write_profile(os.path.join(self.tmp, "d32.profile"), name="Dee Applicant",
                                number=9, level=10, dropfile="DOOR32.SYS")
        self.apply(root, profile)
        (app,) = formix.read_apps(os.path.join(root, "DOORS", "VOTING"))
        self.assertEqual((app["handle"], app["city"]), ("Dee Applicant", "Springfield, IL"))
        self.assertEqual(sorted(os.listdir(board.nodedir(1))), [".inuse", "DOOR32.SYS"])
        self.assertEqual(board.nodes()[0].state, 0)

    def test_all_three_doors_on_a_new_board(self):
        root = os.path.join(self.tmp, "bbs")
        board = init_board(root, 2)
        voting = os.path.join(root, "DOORS", "VOTING")
        member = write_profile(os.path.join(self.tmp, "member.profile"), **MEMBER)

        # FORMIX for a new user, the default caller of connect.profile.
        self.apply(root)
        (app,) = formix.read_apps(voting)
        self.assertEqual((app["handle"], app["city"]), ("New User", "Springfield, IL"))

        # TALLIX for a member: a vote with a comment on that application.
        s, door = self.connect_door(root, "tallix", "Examine application", member)
        self.answer(s, False, " ")
        s.wait_for_text("Choice :")
        self.answer(s, False, "y")
        s.wait_for_text("Do you wish to leave a comment (Y/n)?")
        self.answer(s, False, "y", "welcome aboard")
        self.assertEqual(door.wait(), 0)
        (app,) = tallix.read_apps(voting)
        self.assertEqual(app["yes"], [(3, "Mel Member")])
        self.assertEqual(app["comments"], [("welcome aboard", "Mel Member")])

        # Dialdex for the member: a board added and saved in the shared list.
        s, door = self.connect_door(root, "dialdex", MENU, member)
        self.answer(s, False, "a", "y", "5551234567", "New BBS", "9600", "v32bis", "n")
        s.wait_for_text("Are you sure you want to add this board to the list?")
        self.answer(s, False, "y")
        s.wait_for(lambda sc: sc.text.rstrip().endswith(MENU), what="the menu")
        self.answer(s, False, "q", "y")
        self.assertEqual(door.wait(), 0)
        boards = read_boards(read(os.path.join(root, "DOORS", "DIALDEX", "DIALDEX.DAT")))
        self.assertIn(("5551234567", "New BBS", "Mel Member"),
                      [(b["phone"], b["name"], b["filedby"]) for b in boards])
        # Every node is free again, and nothing a door needs was missing.
        self.assertEqual([n.state for n in board.nodes()], [0, 0])
        self.assertEqual(os.listdir(os.path.join(root, "DATA", "MSGS")), [])

    def test_init_makes_the_board_in_its_modes_and_keeps_what_is_there(self):
        root = os.path.join(self.tmp, "shared")
        os.mkdir(root)
        os.chmod(root, 0o2775)
        board = init_board(root, 3)
        self.assertEqual(len(board.nodes()), 3)
        self.assertEqual(harness.read_names(board.namedat), ["Sysop"])
        for path, mode in (("CTRL/NODE.DAB", 0o664), ("DATA/USER/NAME.DAT", 0o664),
                           ("DOORS/VOTING/CONFIG.DAT", 0o664), ("DATA/MSGS", 0o2775),
                           ("NODE3", 0o2775), ("DOORS/DIALDEX", 0o2775)):
            with self.subTest(path=path):
                self.assertEqual(os.stat(os.path.join(root, path)).st_mode & 0o7777, mode)
        with open(os.path.join(root, "DOORS", "VOTING", "CONFIG.DAT"), "rb") as f:
            self.assertEqual(f.read(), b"0\r\n3\r\n3\r\n20\r\n")
        # Again, with more nodes: NODE.DAB grows, a record in use and an edited file are kept.
        board.door_started(2, 5)
        with open(os.path.join(root, "DOORS", "VOTING", "CONFIG.DAT"), "wb") as f:
            f.write(b"0\r\n5\r\n5\r\n30\r\n")
        init_board(root, 5)
        self.assertEqual([n.state for n in board.nodes()], [0, 3, 0, 0, 0])
        self.assertTrue(os.path.isdir(os.path.join(root, "NODE5")))
        with open(os.path.join(root, "DOORS", "VOTING", "CONFIG.DAT"), "rb") as f:
            self.assertEqual(f.read(), b"0\r\n5\r\n5\r\n30\r\n")


PROBE_DOOR = """#!%s
# Reports what a door started by doorhost connect finds: its arguments, the drop files in its
# node directory, and whether DOOR32.SYS's handle is an open socket.
import os, stat, sys
nodedir = os.path.join(os.getcwd(), sys.argv[-1])
found = sorted(n for n in os.listdir(nodedir) if n in ("XTRN.DAT", "DOOR32.SYS"))
lines = open(os.path.join(nodedir, "DOOR32.SYS"), "rb").read().split(b"\\r\\n")
handle = int(lines[1])
is_socket = stat.S_ISSOCK(os.fstat(handle).st_mode)
os.write(handle, ("args %%r files %%r socket %%r\\r\\n" %% (sys.argv[1:], found, is_socket)).encode())
os.write(handle, b"|".join(lines) + b"\\r\\n")
"""


class Door32(TelnetCase):
    def test_door32_names_the_connection_by_a_descriptor_of_its_own(self):
        root = os.path.join(self.tmp, "bbs")
        board = init_board(root, 1)
        board.make_node(1)                            # a stale XTRN.DAT from an earlier run
        door = os.path.join(self.tmp, "probe")
        with open(door, "w") as f:
            f.write(PROBE_DOOR % sys.executable)
        os.chmod(door, 0o755)
        profile = write_profile(os.path.join(self.tmp, "d32.profile"), name="Dee Thirtytwo",
                                number=4, level=40, seconds=1830, terminal="Yes",
                                charset="utf-8", io="telnet", dropfile="DOOR32.SYS")
        proc = SocketDoor([doorhost(), "connect", root, door, "--profile", profile], self.tmp)
        self.addCleanup(proc.close)
        with socket.create_connection(("127.0.0.1", proc.port), timeout=patience(10)) as conn:
            got = b""
            while got.count(b"\r\n") < 2:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                got += chunk
        self.assertEqual(proc.wait(), 0)
        report, lines = got.decode().split("\r\n")[:2]
        self.assertEqual(report, "args ['--charset=utf-8', '--io=telnet', '--', '../../NODE1/'] "
                                 "files ['DOOR32.SYS'] socket True")
        fields = lines.split("|")
        self.assertEqual(fields[0], "2")                   # telnet, on the handle of line 2
        self.assertNotEqual(fields[1], "0")                # 0 would read as "no handle"
        self.assertEqual(fields[4:11], ["4", "Dee Thirtytwo", "Dee Thirtytwo", "40", "30", "1",
                                        "1"])
        self.assertEqual(fields[11:], [""])                # eleven lines, each ended by CR LF


WAITING_DOOR = """#!%s
# Waits until the host passes on its signal, then ends as a door does at a hangup.
import os, signal, sys, time
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
os.write(1, b"waiting\\r\\n")
time.sleep(60)
sys.exit(9)
"""


class HostSignalled(DoorTestCase):
    def test_sigterm_to_the_host_ends_the_door_and_frees_the_node(self):
        root = os.path.join(self.tmp, "bbs")
        board = init_board(root, 1)
        door = os.path.join(self.tmp, "waiting")
        with open(door, "w") as f:
            f.write(WAITING_DOOR % sys.executable)
        os.chmod(door, 0o755)
        proc = SocketDoor([doorhost(), "connect", root, door], self.tmp)
        self.addCleanup(proc.close)
        with socket.create_connection(("127.0.0.1", proc.port), timeout=patience(10)) as conn:
            self.assertEqual(conn.recv(64), b"waiting\r\n")
            self.assertEqual(board.nodes()[0].state, 3)
            proc.proc.send_signal(signal.SIGTERM)          # as systemd stops a service
            self.assertEqual(proc.wait(), 0)                # the door's own end, passed on
        self.assertEqual(board.nodes()[0].state, 0)


class LocalRun(DoorTestCase):
    def test_run_starts_the_doors_installed_beside_it_without_a_path(self):
        root = os.path.join(self.tmp, "bbs")
        init_board(root, 1)
        out = subprocess.run([doorhost(), "run", "--board", root, "--node", "1", "--name", "New Guy",
                              "--number", "5", "--level", "10", "--door-dir",
                              os.path.join(root, "DOORS", "VOTING"), "formix"],
                             env={"DOORS_IDLELIMIT": "1"}, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=patience(30))
        self.assertIn("Welcome, new caller!", out.stdout)     # the door ran, then idled out
        self.assertEqual(out.returncode, 0, out.stderr)


class Errors(DoorTestCase):
    def test_every_error_is_one_line_and_exit_code_1(self):
        board_dir = os.path.join(self.tmp, "bbs")
        init_board(board_dir, 1)
        bad_profile = os.path.join(self.tmp, "bad.profile")
        with open(bad_profile, "w") as f:
            f.write("name = X\nio = sideways\n")
        not_a_profile = os.path.join(self.tmp, "text.profile")
        with open(not_a_profile, "w") as f:
            f.write("just some words\n")
        missing = os.path.join(self.tmp, "MISSING")
        cases = [
            (["nodes", "--board", missing], "not a board"),
            (["connect", missing, "formix"], "not a board"),
            (["connect", board_dir, "frobnix"], "give tallix, formix or dialdex"),
            (["connect", board_dir, "/no/such/door"], "no such program"),
            (["connect", board_dir, "formix", "--profile", bad_profile], "io = sideways"),
            (["connect", board_dir, "formix", "--profile", not_a_profile], "not a profile"),
            (["connect", board_dir, "formix", "--profile", missing], "No such file"),
            (["init", board_dir, "--nodes", "0"], "1 to 255 nodes"),
            (["init", os.path.join(board_dir, "connect.profile")], "is not a directory"),
            (["init"], "the following arguments are required"),
            (["frobnicate"], "invalid choice"),
            (["run", "--board", board_dir, "--node", "3", "--nodes", "2", "/bin/true"],
             "need 1 <= node <= nodes"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                out = run_host(*args, stdin=subprocess.DEVNULL)
                self.assertEqual(out.returncode, 1, out.stderr)
                self.assertEqual(len(out.stderr.splitlines()), 1, out.stderr)
                self.assertTrue(out.stderr.startswith("doorhost: "), out.stderr)
                self.assertIn(text, out.stderr)

    def test_version_is_the_doors_version(self):
        out = run_host("--version")
        self.assertEqual(out.returncode, 0)
        door = subprocess.run([os.path.join(installed(), "bin", "tallix"), "--version"],
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(out.stdout.split(), ["doorhost", door.stdout.split()[1]])


def listening(port):
    """Whether a TCP socket listens on 127.0.0.1:port (read from /proc, so that asking opens
    no connection)."""
    want = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == want and line.split()[3] == "0A"
                   for line in f.readlines()[1:])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def door_pids(program, node_arg):
    """The pids of running `program` processes started with `node_arg`."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and argv[0].decode(errors="replace") == program \
                and node_arg.encode() in argv:
            pids.append(int(entry))
    return pids


class Inetd(DoorTestCase):
    """openbsd-inetd in the foreground with a configuration of the test's own, a line for the
    connection command, callers on the Debian telnet client."""

    def start_inetd(self, service_line):
        inetd = "/usr/sbin/inetd"
        if not os.path.exists(inetd):
            self.fail("openbsd-inetd is not installed (scripts/setup installs it)")
        for _ in range(5):
            port = free_port()
            conf = os.path.join(self.tmp, "inetd.conf")
            with open(conf, "w") as f:
                f.write("127.0.0.1:%d %s\n" % (port, service_line))
            log = open(os.path.join(self.tmp, "inetd.log"), "w")
            proc = subprocess.Popen([inetd, "-i", "-d", conf], stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
            log.close()
            self.addCleanup(self.stop, proc)
            deadline = time.monotonic() + patience(10)
            while time.monotonic() < deadline and proc.poll() is None and not listening(port):
                time.sleep(0.05)
            if listening(port):
                return port
            self.stop(proc)
        self.fail("inetd did not listen: %s" % open(os.path.join(self.tmp, "inetd.log")).read())

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()

    def caller(self, port, first):
        s = self.start([telnet_client(self), "127.0.0.1", str(port)], cwd=self.tmp)
        s.wait_for_text(first)
        return s

    def wait_states(self, board, states, what):
        deadline = time.monotonic() + patience(10)
        while [n.state for n in board.nodes()] != states and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual([n.state for n in board.nodes()], states, what)

    def test_two_callers_a_message_a_killed_door_and_one_caller_too_many(self):
        root = os.path.join(self.tmp, "bbs")
        board = init_board(root, 2)
        tallix.write_apps(os.path.join(root, "DOORS", "VOTING"), [tallix.App("Yan Applicant")],
                          yesneeded=3, noneeded=3)
        member = write_profile(os.path.join(self.tmp, "member.profile"), **MEMBER)
        user = pwd.getpwuid(os.getuid()).pw_name
        port = self.start_inetd("stream tcp nowait %s %s doorhost connect %s tallix --profile %s"
                                % (user, doorhost(), root, member))
        hit = "[Hit a key]"
        one = self.caller(port, hit)
        self.wait_states(board, [3, 0], "the first caller on node 1")
        two = self.caller(port, hit)
        self.wait_states(board, [3, 3], "the second caller on node 2")
        busy = self.caller(port, "All nodes are busy.")
        busy.wait_for_text("Connection closed by foreign host.")

        for s, other in ((one, 2), (two, 1)):
            s.type(CTRL_U)
            s.wait_for_text("Node  %d: Mel Member running TALLIX" % other)
            s.type(" ")                                # the pause after the list
            s.wait_for(lambda sc: hit in sc and "Node  %d:" % other not in sc,
                       what="the application again")

        # A message from node 1 to node 2, shown to its caller when the door returns.
        one.type(CTRL_P)
        one.wait_for_text("Number of node to send message to")
        one.type("2")
        one.wait_for_text("Message:")
        one.type("Hello from node one\r")
        deadline = time.monotonic() + patience(10)
        while not board.nodes()[1].flags & harness.FLAG_NODEMSG and time.monotonic() < deadline:
            time.sleep(0.05)
        two.type(" ")
        two.wait_for_text("Choice :")
        two.type("a")                              # abstain: the last application, the end
        screen = two.wait_for_text("Connection closed by foreign host.")
        self.assertIn("Hello from node one", screen)
        self.assertIn("Node  1: Mel Member sent you a message:", screen)
        self.wait_states(board, [3, 0], "node 2 free after its caller left")

        # The next caller's door on node 2 killed: the caller is let go, the node is free.
        three = self.caller(port, hit)
        self.wait_states(board, [3, 3], "the next caller on node 2")
        program = os.path.join(installed(), "bin", "tallix")
        (pid,) = door_pids(program, "../../NODE2/")
        os.kill(pid, signal.SIGKILL)
        three.wait_for_text("Connection closed by foreign host.")
        self.wait_states(board, [3, 0], "node 2 free after its door was killed")
        four = self.caller(port, hit)
        self.wait_states(board, [3, 3], "a caller on node 2 again")
        # Callers who hang up free their nodes.
        for s in (one, four):
            s.close()
        self.wait_states(board, [0, 0], "every node free after the callers hung up")

if __name__ == "__main__":
    unittest.main()
